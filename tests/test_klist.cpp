// klist on small boards: its options and their errors, the --new and
// --since boundary, hostile names and descriptions read back by Python's
// JSON parser and by Chromium, and the demonstration board's text.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>

#include "run_util.h"

namespace {

// 2026-12-01 10:20:00 UTC.
const int64_t FIXED = 1796120400;

void set_mtime(const fs::path& p, int64_t sec, long nsec = 0) {
    struct timespec ts[2] = {{time_t(sec), nsec}, {time_t(sec), nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), ts, 0), 0) << p;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Klist : ::testing::Test {
    scratch_tree t;
    std::string exe;
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        exe = board_home(t, "klist");
    }
    void TearDown() override { unsetenv("TZ"); }
    run_result klist(std::vector<std::string> args) {
        args.insert(args.begin(), exe);
        return run_program(args);
    }
    std::map<std::string, std::string> tree() {
        std::map<std::string, std::string> out;
        for (auto& e : fs::recursive_directory_iterator(t.root / "c"))
            out[e.path().string()] = e.is_regular_file() && !e.is_symlink() ? read_file(e.path()) : "";
        return out;
    }
    // Lines of klist_read.py's report.
    std::vector<std::string> read_back(const char* kind, const fs::path& file) {
        auto r = run_program({"/usr/bin/python3", std::string(KESTREL_SRC_DIR) + "/tests/klist_read.py", kind, file.string()});
        EXPECT_EQ(r.code, 0) << r.err;
        std::vector<std::string> lines;
        std::istringstream in(r.out);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
};

bool has_line(const std::vector<std::string>& lines, const std::string& want) {
    return std::find(lines.begin(), lines.end(), want) != lines.end();
}

// Three areas (two in index group 1) and the junk area.
void small_board(scratch_tree& t) {
    t.put("c/bbs/KESTREL.PRO",
          "FILEAREA One C:\\A1 First area\r\nFILEAREA 2 C:\\A2 Second area\r\nFILEAREA 3 C:\\A3 Third area\r\n"
          "FILEAREA JUNK C:\\JUNK Junk\r\nJUNK_FILEAREA JUNK\r\nFILEIDEX_GROUP_1 ONE 3\r\n");
    t.put("c/a1/ONE.ZIP", "11");
    t.put("c/a1/FILES.BBS", "ONE.ZIP      File one\r\n");
    t.put("c/a2/TWO.ZIP", "222");
    t.put("c/a3/THREE.ZIP", "3333");
    t.put("c/junk/JUNKED.ZIP", "j");
    for (auto& e : fs::recursive_directory_iterator(t.root / "c"))
        if (e.is_regular_file() && !e.is_symlink()) set_mtime(e.path(), FIXED);
}

TEST_F(Klist, OptionsAndTheirErrors) {
    small_board(t);
    t.put("stamp", "");
    std::string stamp = (t.root / "stamp").string(), out = (t.root / "out.txt").string();
    struct {
        std::vector<std::string> args;
        int code;
        std::string err;       // a part of the error stream
        std::string listed;    // the area numbers listed, in order ("" for none)
    } cases[] = {
        {{}, 0, "", "ONE 2 3"},
        {{"--area", "one"}, 0, "", "ONE"},
        {{"--area=3"}, 0, "", "3"},
        {{"--group", "1"}, 0, "", "ONE 3"},
        {{"--group", "1", "--area", "2"}, 0, "", ""},
        {{"--format", "pdf"}, 2, "--format is txt, json or html", ""},
        {{"--new"}, 2, "--new needs a value", ""},
        {{"--new", "x"}, 2, "--new takes a number of days", ""},
        {{"--new", "-1"}, 2, "--new takes a number of days", ""},
        {{"--new", "1", "--since", stamp}, 2, "cannot be given together", ""},
        {{"--since", (t.root / "none").string()}, 2, "No such file or directory", ""},
        {{"--group", "0"}, 2, "from 1 to 9", ""},
        {{"--group", "2"}, 2, "FILEIDEX_GROUP_2 is not in the profile", ""},
        {{"--area", "9"}, 2, "there is no area \"9\"", ""},
        {{"--area", "junk"}, 2, "is the junk area", ""},
        {{"--split", (t.root / "pages").string()}, 2, "--split is for --format html", ""},
        {{"--format", "html", "--split", (t.root / "pages").string(), "-o", out}, 2, "cannot be given together", ""},
        {{"-o", (t.root / "no/such/dir/list.txt").string()}, 2, "cannot write", ""},
        {{"C:\\A1"}, 2, "unknown argument", ""},
    };
    auto before = tree();
    for (auto& c : cases) {
        std::string what;
        for (auto& a : c.args) what += a + " ";
        auto r = klist(c.args);
        EXPECT_EQ(r.code, c.code) << what << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << what << r.err;
        if (c.code != 0) {
            EXPECT_EQ(r.out, "") << what;
            continue;
        }
        std::string listed;
        for (size_t at = 0; (at = r.out.find("  (area ", at)) != std::string::npos; at += 8)
            listed += (listed.empty() ? "" : " ") + r.out.substr(at + 8, r.out.find(')', at) - at - 8);
        EXPECT_EQ(listed, c.listed) << what << r.out;
        EXPECT_EQ(r.out.find("JUNKED"), std::string::npos) << what;
    }
    EXPECT_EQ(tree(), before);  // nothing on the board changed
    EXPECT_FALSE(fs::exists(t.root / "pages"));

    auto v = klist({"--version"});
    EXPECT_EQ(v.code, 0);
    EXPECT_EQ(v.out, "klist version 2.01\n");
    // -o writes the file and nothing else; standard output stays empty.  The
    // temporary file a killed run left beside it goes; a live run's stays.
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    std::string left = out + ".tmp" + std::to_string(gone), live = out + ".tmp" + std::to_string(getpid());
    std::ofstream(left) << "half";
    std::ofstream(live) << "being written";
    auto o = klist({"-o", out});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(read_file(out), klist({}).out);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(live));
    fs::remove(live);
    // Paths relative to where klist starts, though it changes directory as
    // it reads the areas.
    auto rel = run_program({"/bin/sh", "-c", "cd '" + t.root.string() + "' && '" + exe + "' -o rel.txt && '" + exe +
                                                 "' --format html --split pages --since stamp"});
    EXPECT_EQ(rel.code, 0) << rel.err;
    EXPECT_EQ(read_file(t.root / "rel.txt"), klist({}).out);
    EXPECT_TRUE(fs::exists(t.root / "pages/index.html"));
    // A profile error.
    t.put("c/bbs/KESTREL.PRO", "NO_SUCH_KEYWORD 1\r\n");
    EXPECT_EQ(klist({}).code, 2);
}

TEST_F(Klist, AnAreaThatCannotBeReadIsLeftOut) {
    small_board(t);
    fs::remove_all(t.root / "c/a2");
    t.dir("c/a3/FILES.BBS");  // a directory where the file should be
    auto r = klist({"--format", "json"});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("area 2 (C:\\A2\\) is left out: the directory does not exist"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("area 3 (C:\\A3\\) is left out: its FILES.BBS cannot be read"), std::string::npos) << r.err;
    t.put("list.json", r.out);
    auto lines = read_back("json", t.root / "list.json");
    EXPECT_TRUE(has_line(lines, "file [\"ONE\", \"ONE.ZIP\", 2, [\"File one\"], false]")) << r.out;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.rfind("file ", 0) == 0; }), 1);
}

// Files on both sides of the limit, by whole minutes for --new (its "now"
// is klist's own) and by single nanoseconds for --since.
TEST_F(Klist, NewAndSinceBoundary) {
    t.put("c/bbs/KESTREL.PRO", "FILEAREA 1 C:\\A1 Area\r\nFILEAREA 2 C:\\A2 Old area\r\n");
    t.put("c/a1/FILES.BBS", "GONE.ZIP     missing, never new\r\nIN1.ZIP      described\r\n");
    t.put("c/a2/OLD.ZIP", "o");
    set_mtime(t.root / "c/a2/OLD.ZIP", FIXED);
    int64_t now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const int64_t limit = now - 7 * 86400;
    struct {
        const char* name;
        int64_t sec;
        long nsec;
        bool new7;
    } files[] = {
        {"OUT1.ZIP", limit - 120, 0, false},
        {"IN1.ZIP", limit + 120, 0, true},
        {"IN2.ZIP", now + 3600, 0, true},  // dated in the future
        {"OUT2.ZIP", limit - 86400, 0, false},
    };
    for (auto& f : files) {
        t.put(std::string("c/a1/") + f.name, "x");
        set_mtime(t.root / "c/a1" / f.name, f.sec, f.nsec);
    }
    auto r = klist({"--new", "7", "--format", "json"});
    ASSERT_EQ(r.code, 0) << r.err;
    t.put("new.json", r.out);
    auto lines = read_back("json", t.root / "new.json");
    for (auto& f : files)
        EXPECT_EQ(r.out.find(std::string("\"") + f.name + "\"") != std::string::npos, f.new7) << f.name << "\n" << r.out;
    EXPECT_EQ(r.out.find("GONE.ZIP"), std::string::npos);  // missing files are never new
    EXPECT_EQ(r.out.find("Old area"), std::string::npos);  // an area without new files is left out
    EXPECT_TRUE(has_line(lines, "file [\"1\", \"IN1.ZIP\", 1, [\"described\"], false]"));

    // --since: later than the stamp, to the nanosecond.
    fs::remove_all(t.root / "c/a1");
    t.put("stamp", "");
    set_mtime(t.root / "stamp", FIXED, 500);
    struct {
        const char* name;
        long nsec;
        bool listed;
    } near[] = {{"EQUAL.ZIP", 500, false}, {"BEFORE.ZIP", 499, false}, {"AFTER.ZIP", 501, true}};
    for (auto& f : near) {
        t.put(std::string("c/a1/") + f.name, "x");
        set_mtime(t.root / "c/a1" / f.name, FIXED, f.nsec);
    }
    auto s = klist({"--since", (t.root / "stamp").string()});
    ASSERT_EQ(s.code, 0) << s.err;
    for (auto& f : near) EXPECT_EQ(s.out.find(f.name) != std::string::npos, f.listed) << f.name << "\n" << s.out;
    EXPECT_NE(s.out.find("Total: 1 file, 1 byte\n"), std::string::npos) << s.out;
}

// Names and descriptions made to break out of their place: the JSON is one
// valid document holding them exactly (as UTF-8), the page shows them as
// text in one row per file and runs nothing, the text has no control byte.
TEST_F(Klist, HostileNamesAndDescriptions) {
    struct {
        std::string name, desc;  // as in FILES.BBS
        std::string json;        // the file's [name, size, description, missing] as Python writes it back
    } files[] = {
        {"H1.ZIP", "<script>alert(1)</script>", "\"H1.ZIP\", 1, [\"<script>alert(1)</script>\"], false"},
        {"H2.ZIP", "\"><img src=x onerror=alert(2)>", "\"H2.ZIP\", 1, [\"\\\"><img src=x onerror=alert(2)>\"], false"},
        {"H3.ZIP", "back\\slash \"quote\" 'single' &amp;", "\"H3.ZIP\", 1, [\"back\\\\slash \\\"quote\\\" 'single' &amp;\"], false"},
        {"H4.ZIP", "\x1b]0;pwn\x07 bell\x1b[2J", "\"H4.ZIP\", 1, [\"\\u001b]0;pwn\\u0007 bell\\u001b[2J\"], false"},
        {"H5.ZIP", "caf\xc3\xa9 \x82t\x82", "\"H5.ZIP\", 1, [\"caf\\u00e9 \\u00e9t\\u00e9\"], false"},
        {"H6.ZIP", "\xc9\xcd\xcd\xcd \xb0\xb1\xb2 box \x01\x02",
         "\"H6.ZIP\", 1, [\"\\u2554\\u2550\\u2550\\u2550 \\u2591\\u2592\\u2593 box \\u0001\\u0002\"], false"},
        {"H7.ZIP", "bad \xff\xfe\xc3", "\"H7.ZIP\", 1, [\"bad \\u00a0\\u25a0\\u251c\"], false"},
        {"H8.ZIP", "</td></tr><tr><td>x</td></tr></tbody></table><table><tr><td>",
         "\"H8.ZIP\", 1, [\"</td></tr><tr><td>x</td></tr></tbody></table><table><tr><td>\"], false"},
        {"H9.ZIP", "first line\r\n   | <script>alert(9)</script>\r\n    <!-- second",
         "\"H9.ZIP\", 1, [\"first line\", \"<script>alert(9)</script>\", \"<!-- second\"], false"},
        {"A&B'C.ZIP", "<b>bold</b>", "\"A&B'C.ZIP\", 1, [\"<b>bold</b>\"], false"},
        {"&amp;.ZIP", "a name that is no DOS name", "\"&amp;.ZIP\", null, [\"a name that is no DOS name\"], true"},
        {"\x82T\x82.ZIP", "missing, code page 437 name", "\"\\u00e9T\\u00e9.ZIP\", null, [\"missing, code page 437 name\"], true"},
    };
    t.put("c/bbs/KESTREL.PRO", "FILEAREA 1 C:\\H <i>Hostile</i> & \x1b[1marea\r\n");
    std::string bbs;
    for (auto& f : files) {
        bbs += f.name + " " + f.desc + "\r\n";
        if (f.json.find(", true") == std::string::npos) t.put("c/h/" + f.name, "x");
    }
    t.put("c/h/FILES.BBS", bbs);
    auto before = tree();

    auto j = klist({"--format", "json", "-o", (t.root / "list.json").string()});
    ASSERT_EQ(j.code, 0) << j.err;
    auto lines = read_back("json", t.root / "list.json");
    for (auto& f : files) EXPECT_TRUE(has_line(lines, "file [\"1\", " + f.json + "]")) << f.json;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.rfind("file ", 0) == 0; }),
              long(std::size(files)));

    // The text: every control byte shown as its glyph.
    auto txt = klist({});
    ASSERT_EQ(txt.code, 0) << txt.err;
    for (unsigned char c : txt.out) EXPECT_TRUE(c >= 0x20 || c == '\n') << int(c);
    EXPECT_NE(txt.out.find("\xe2\x86\x90]0;pwn\xe2\x80\xa2 bell"), std::string::npos) << txt.out;  // ←]0;pwn• bell

    // --split: the area's page names the area's description, escaped, in
    // its title and heading.
    auto s = klist({"--format", "html", "--split", (t.root / "pages").string()});
    ASSERT_EQ(s.code, 0) << s.err;
    std::string page = read_file(t.root / "pages/area-1.html");
    const std::string area = "Files: &lt;i&gt;Hostile&lt;/i&gt; &amp; ";
    EXPECT_NE(page.find("<title>" + area), std::string::npos) << page;
    EXPECT_NE(page.find("<h1>" + area), std::string::npos) << page;
    EXPECT_EQ(page.find("<i>"), std::string::npos) << page;
    fs::remove_all(t.root / "pages");

    // The page in Chromium, once: its DOM after loading, and a screenshot
    // kept beside the build as the test's artifact.
    auto h = klist({"--format", "html", "-o", (t.root / "list.html").string()});
    ASSERT_EQ(h.code, 0) << h.err;
    // The page on standard output (a pipe) is the same page.
    auto piped = klist({"--format", "html"});
    ASSERT_EQ(piped.code, 0) << piped.err;
    EXPECT_TRUE(piped.out == read_file(t.root / "list.html"));
    fs::path artifacts = fs::path(KESTREL_BIN_DIR) / "test-artifacts";
    fs::create_directories(artifacts);
    fs::path shot = artifacts / "klist_hostile.png";
    fs::remove(shot);
    auto c = run_program({"/usr/bin/chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                          "--no-first-run", "--disable-background-networking", "--disable-component-update",
                          "--disable-sync", "--user-data-dir=" + (t.root / "chromium").string(),
                          "--window-size=1000,900", "--screenshot=" + shot.string(), "--dump-dom",
                          "file://" + (t.root / "list.html").string()});
    ASSERT_EQ(c.code, 0) << c.err;
    EXPECT_TRUE(fs::exists(shot) && fs::file_size(shot) > 1000);
    t.put("dom.html", c.out);
    auto dom = read_back("dom", t.root / "dom.html");
    EXPECT_TRUE(has_line(dom, "rows [" + std::to_string(std::size(files)) + "]")) << c.out;
    EXPECT_TRUE(has_line(dom, "elements {\"embed\": 0, \"iframe\": 0, \"img\": 0, \"object\": 0, \"script\": 0} handlers 0"))
        << c.out;
    const char* shown[] = {
        "cell \"<script>alert(1)</script>\"",
        "cell \"\\\"><img src=x onerror=alert(2)>\"",
        "cell \"back\\\\slash \\\"quote\\\" 'single' &amp;\"",
        "cell \"\\u2190]0;pwn\\u2022 bell\\u2190[2J\"",             // the screen's glyphs for Esc and Bel
        "cell \"\\u2554\\u2550\\u2550\\u2550 \\u2591\\u2592\\u2593 box \\u263a\\u263b\"",
        "cell \"</td></tr><tr><td>x</td></tr></tbody></table><table><tr><td>\"",
        "cell \"first line\\n<script>alert(9)</script>\\n<!-- second\"",
        "cell \"A&B'C.ZIP\"",
        "cell \"&amp;.ZIP\"",
        "cell \"\\u00e9T\\u00e9.ZIP\"",
    };
    for (const char* s : shown) EXPECT_TRUE(has_line(dom, s)) << s << "\n" << c.out;
    EXPECT_EQ(tree(), before);  // nothing on the board changed
}

// The demonstration board as shipped, its files dated 2026-12-01 10:20 UTC:
// the text list is the fixture's, byte for byte; --split gives an index
// page and one page per area, every row in its area's page.
TEST_F(Klist, DemonstrationBoard) {
    fs::copy(fs::path(KESTREL_SRC_DIR) / "demo/board", t.root / "c", fs::copy_options::recursive);
    fs::copy(fs::path(KESTREL_SRC_DIR) / "demo/KESTREL.PRO", t.root / "c/KESTREL.PRO");
    fs::create_symlink(bin("klist"), t.root / "c/klist");
    exe = (t.root / "c/klist").string();
    for (auto& e : fs::recursive_directory_iterator(t.root / "c"))
        if (e.is_regular_file() && !e.is_symlink()) set_mtime(e.path(), FIXED);
    auto r = klist({});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string want = read_file(fs::path(KESTREL_SRC_DIR) / "tests/data/klist_demo.txt");
    EXPECT_EQ(r.out, want);

    fs::path pages = t.root / "pages";
    auto s = klist({"--format", "html", "--split", pages.string()});
    ASSERT_EQ(s.code, 0) << s.err;
    std::string index = read_file(pages / "index.html");
    for (const char* area : {"games", "pics", "utils", "uploads"}) {
        std::string page = std::string("area-") + area + ".html";
        EXPECT_NE(index.find("href=\"" + page + "\""), std::string::npos) << page;
        EXPECT_NE(read_file(pages / page).find("<a href=\"index.html\">"), std::string::npos) << page;
    }
    EXPECT_FALSE(fs::exists(pages / "area-junk.html"));
    std::string games = read_file(pages / "area-games.html");
    EXPECT_NE(games.find("<td class=\"n\">NODIZ.ZIP</td><td class=\"s\">195</td><td class=\"t\">2026-12-01</td>"),
              std::string::npos)
        << games;
}

}  // namespace
