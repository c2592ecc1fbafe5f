// klist on small boards: its options and their errors, the --new and
// --since boundary, hostile names and descriptions read back by Python's
// JSON parser, by Chromium and (the feeds) by feedparser and xmllint, the
// board's name and links to the files, and the demonstration board's text.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/stat.h>

#include "klist/atom.h"
#include "klist/links.h"
#include "klist/uuid.h"
#include "platform/cp437.h"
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
    // A feed as Python's feedparser reads it (klist_read.py atom), after
    // xmllint found it well-formed and valid against RFC 4287's grammar.
    nlohmann::json read_feed(const fs::path& file) {
        auto x = run_program({"/usr/bin/xmllint", "--noout", "--relaxng",
                              std::string(KESTREL_SRC_DIR) + "/tests/data/atom.rng", file.string()});
        EXPECT_EQ(x.code, 0) << file << "\n" << x.err << read_file(file);
        auto r = run_program({"/usr/bin/python3", std::string(KESTREL_SRC_DIR) + "/tests/klist_read.py", "atom", file.string()});
        EXPECT_EQ(r.code, 0) << r.err;
        nlohmann::json feed = nlohmann::json::parse(r.out, nullptr, false);
        EXPECT_FALSE(feed.is_discarded()) << r.out;
        if (feed.is_discarded()) return nlohmann::json::object();
        EXPECT_EQ(feed["bozo"], false) << file << ": " << feed["bozo_exception"];
        EXPECT_EQ(feed["version"], "atom10") << file;
        return feed;
    }
    // The feed klist writes with these arguments.
    nlohmann::json feed(std::vector<std::string> args) {
        fs::path file = t.root / "feed.atom";
        args.insert(args.end(), {"--format", "atom", "-o", file.string()});
        auto r = klist(args);
        EXPECT_EQ(r.code, 0) << r.err;
        return read_feed(file);
    }
};

int64_t seconds_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The entries of a feed by their titles.
std::map<std::string, nlohmann::json> entries_by_title(const nlohmann::json& feed) {
    std::map<std::string, nlohmann::json> out;
    for (auto& e : feed["entries"]) out[e["title"].get<std::string>()] = e;
    return out;
}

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
        {{"--format", "pdf"}, 2, "--format is txt, json, html or atom", ""},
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
        {{"--format", "atom", "--split", (t.root / "pages").string()}, 2, "--split is for --format html", ""},
        {{"--title", "Night Owl"}, 0, "", "ONE 2 3"},
        {{"--title="}, 2, "--title needs a text", ""},
        {{"--base-url", "https://bbs.example.org/files"}, 0, "", "ONE 2 3"},  // text has no links
        {{"--base-url", "ftp://x"}, 2, "--base-url takes an http, https, gopher or gemini URL", ""},
        {{"--base-url", "nonsense"}, 2, "--base-url takes an http, https, gopher or gemini URL", ""},
        {{"--base-url"}, 2, "--base-url needs a value", ""},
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

// The writers' pieces on their own: name-based UUIDs against the values
// Python's uuid module gives, the base URL's checks, path segments, and
// board text made XML.
TEST(KlistPieces, NameBasedUuids) {
    const uuid_bytes dns = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                            0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
    const uuid_bytes url = {0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1,
                            0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
    struct {
        const uuid_bytes& ns;
        std::string name, want;  // want: uuid.uuid5(ns, name)
    } cases[] = {
        {dns, "python.org", "886313e1-3b8a-5372-9b90-0c9aee199e5d"},
        {url, "http://www.w3.org/2005/Atom", "db6f763d-8025-52ea-9188-12ccf7ae9d96"},
        {dns, std::string("caf\xc3\xa9\0x", 7), "ee5a7698-f64c-5936-b83e-4a46f2c75240"},
    };
    for (auto& c : cases) EXPECT_EQ(uuid_text(uuid_v5(c.ns, c.name)), c.want) << c.name;
}

TEST(KlistPieces, BaseUrls) {
    struct {
        std::string given;
        std::string base;  // empty: refused, with `why` in the reason
        std::string why;
    } cases[] = {
        {"https://bbs.example.org/files", "https://bbs.example.org/files/", ""},
        {"https://bbs.example.org/files/", "https://bbs.example.org/files/", ""},
        {"HTTP://bbs.example.org", "http://bbs.example.org/", ""},
        {"http://user@bbs.example.org:8080/f%20x/", "http://user@bbs.example.org:8080/f%20x/", ""},
        {"http://[2001:db8::1]:70/", "http://[2001:db8::1]:70/", ""},
        {"gopher://bbs.example.org/9/files", "gopher://bbs.example.org/9/files/", ""},
        {"gemini://bbs.example.org", "gemini://bbs.example.org/", ""},
        {"ftp://x", "", "http, https, gopher or gemini"},
        {"nonsense", "", "http, https, gopher or gemini"},
        {"file:///srv/bbs", "", "http, https, gopher or gemini"},
        {"https:/bbs.example.org", "", "http, https, gopher or gemini"},
        {"https://", "", "needs a host"},
        {"https:///files", "", "needs a host"},
        {"https://user@/files", "", "needs a host"},
        {"https://host:port/", "", "needs a host"},
        {"https://[::1/", "", "needs a host"},
        {"https://host/files?x=1", "", "query or a fragment"},
        {"https://host/files#top", "", "query or a fragment"},
        {"https://host/my files", "", "cannot hold as it stands"},
        {"https://host/\"><script>", "", "cannot hold as it stands"},
        {"https://host/caf\xc3\xa9", "", "cannot hold as it stands"},
        {"https://host/\x1b[2J", "", "cannot hold as it stands"},
    };
    for (auto& c : cases) {
        std::string base = "untouched", why;
        bool ok = read_base_url(c.given, base, why);
        EXPECT_EQ(ok, !c.base.empty()) << c.given << ": " << why;
        if (ok) {
            EXPECT_EQ(base, c.base) << c.given;
        } else {
            EXPECT_NE(why.find(c.why), std::string::npos) << c.given << ": " << why;
        }
    }
}

TEST(KlistPieces, PathSegmentsAndDirectories) {
    struct {
        std::string segment, encoded;
    } cases[] = {
        {"DOOM.ZIP", "DOOM.ZIP"},
        {"a-b_c.d~e", "a-b_c.d~e"},
        {"Read Me.txt", "Read%20Me.txt"},
        {"a#b?c%d", "a%23b%3Fc%25d"},
        {"a/b\\c", "a%2Fb%5Cc"},
        {"..", ".."},
        {"caf\xc3\xa9", "caf%C3%A9"},
        {"\x82t\x82", "%82t%82"},
        {"&'()*+,;=:@!$", "%26%27%28%29%2A%2B%2C%3B%3D%3A%40%21%24"},
        {std::string("\0\x1f\x7f\xff", 4), "%00%1F%7F%FF"},
    };
    for (auto& c : cases) {
        std::string out = "x/";
        append_path_segment(out, c.segment);
        EXPECT_EQ(out, "x/" + c.encoded) << c.segment;
    }
    EXPECT_EQ(directory_url("https://h/f/", 'C', false, {"files", "New #1"}), "https://h/f/files/New%20%231/");
    EXPECT_EQ(directory_url("https://h/f/", 'D', true, {"cd"}), "https://h/f/d/cd/");
    EXPECT_EQ(directory_url("https://h/", 'C', true, {}), "https://h/c/");
    EXPECT_EQ(file_url("https://h/c/", "a b"), "https://h/c/a%20b");
}

TEST(KlistPieces, BoardTextAsXml) {
    const std::string fffd = "\xef\xbf\xbd";
    struct {
        std::string board, xml;
    } cases[] = {
        {"plain text", "plain text"},
        {"<b>&amp;\"'</b>", "&lt;b&gt;&amp;amp;&quot;&#39;&lt;/b&gt;"},
        {"]]>", "]]&gt;"},
        {"\x1b[1mred\x07", fffd + "[1mred" + fffd},
        {std::string("a\0b", 3), "a" + fffd + "b"},
        {"tab\tcr\rlf\n", "tab&#9;cr&#13;lf\n"},
        {"\x7f", "\x7f"},
        {"caf\xc3\xa9 \x82t\x82", "caf\xc3\xa9 \xc3\xa9t\xc3\xa9"},                 // UTF-8 kept, code page 437 read
        {"\xc9\xcd\xcd\xcd \xb0\xb2", "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90 \xe2\x96\x91\xe2\x96\x93"},  // box lines
        {"\xef\xbf\xbe \xef\xbf\xbf", fffd + " " + fffd},                           // no characters in XML
        {"\xef\xbf\xbd \xf0\x9f\x98\x80", "\xef\xbf\xbd \xf0\x9f\x98\x80"},          // characters like any
        {"\xed\xa0\x80", "\xcf\x86\xc3\xa1\xc3\x87"},                               // a surrogate's bytes: code page 437
        {"\xc2\x85 next line", "\xc2\x85 next line"},                                 // C1 characters are XML's
    };
    for (auto& c : cases) {
        std::string out;
        append_xml_text(out, c.board);
        EXPECT_EQ(out, c.xml) << c.board;
    }
}

// Every name of the board: --title, else the profile's BOARD_NAME, else
// "Files"; in the pages' titles and headings and the feeds' titles and
// authors, escaped where they stand.
TEST_F(Klist, BoardNameInTitlesAndHeadings) {
    small_board(t);
    std::string profile = t.read("c/bbs/KESTREL.PRO");
    struct {
        std::string profile_line;
        std::vector<std::string> args;
        std::string page;  // the index page's <title> and <h1>, as written
        std::string feed;  // the feeds' title and author, as feedparser reads them
    } cases[] = {
        {"", {}, "Files", "Files"},
        {"", {"--new", "100000"}, "New files", "Files"},
        {"BOARD_NAME The <Nest> & \x82t\x82 BBS\r\n", {}, "The &lt;Nest&gt; &amp; \xc3\xa9t\xc3\xa9 BBS",
         "The <Nest> & \xc3\xa9t\xc3\xa9 BBS"},
        {"BOARD_NAME The Nest\r\n", {"--title", "Night \"Owl\""}, "Night &quot;Owl&quot;", "Night \"Owl\""},
        {"BOARD_NAME The Nest\r\n", {"--new", "100000"}, "The Nest: new files", "The Nest"},
        {"", {"--title", "Owl \x1b[5m"}, "Owl \xe2\x86\x90[5m", "Owl \xef\xbf\xbd[5m"},
    };
    for (auto& c : cases) {
        t.put("c/bbs/KESTREL.PRO", profile + c.profile_line);
        fs::path pages = t.root / "pages";
        fs::remove_all(pages);
        std::vector<std::string> args = {"--format", "html", "--split", pages.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = klist(args);
        ASSERT_EQ(r.code, 0) << c.page << r.err;
        std::string index = read_file(pages / "index.html"), area = read_file(pages / "area-one.html");
        EXPECT_NE(index.find("<title>" + c.page + "</title>"), std::string::npos) << c.page << "\n" << index;
        EXPECT_NE(index.find("<h1>" + c.page + "</h1>"), std::string::npos) << c.page;
        EXPECT_NE(area.find("<title>" + c.page + ": First area</title>"), std::string::npos) << c.page << area;
        EXPECT_NE(area.find("<h1>" + c.page + ": First area</h1>"), std::string::npos) << c.page;
        for (auto& [file, title] : {std::pair{"index.atom", c.feed}, std::pair{"area-one.atom", c.feed + ": First area"}}) {
            auto f = read_feed(pages / file);
            EXPECT_EQ(f["title"], title) << file;
            EXPECT_EQ(f["author"], c.feed) << file;
        }
        args = c.args;
        auto one = feed(args);
        EXPECT_EQ(one["title"], c.feed);
        EXPECT_EQ(one["author"], c.feed);
    }
}

// The screen and FILEIDEX.LST keep 40 bytes of an area's description; the
// lists show it whole in every format.
TEST_F(Klist, AreaDescriptionsWholeInEveryFormat) {
    const std::string desc = "Games and puzzles from the early nineties, shareware and \x82t\x82 demos";
    const std::string shown = "Games and puzzles from the early nineties, shareware and \xc3\xa9t\xc3\xa9 demos";
    t.put("c/bbs/KESTREL.PRO", "FILEAREA 1 C:\\G " + desc + "\r\nAREACTL C:\\BBS\\AREAS.CTL\r\n");
    t.put("c/bbs/AREAS.CTL", "Area 2\r\n FileInfo " + desc + " too\r\n Download C:\\G\r\nEnd\r\n");
    t.put("c/g/GAME.ZIP", "g");
    set_mtime(t.root / "c/g/GAME.ZIP", seconds_now() - 3600);

    auto txt = klist({});
    ASSERT_EQ(txt.code, 0) << txt.err;
    EXPECT_NE(txt.out.find(shown + "  (area 1)\n"), std::string::npos) << txt.out;
    EXPECT_NE(txt.out.find(shown + " too  (area 2)\n"), std::string::npos) << txt.out;

    auto js = klist({"--format", "json"});
    ASSERT_EQ(js.code, 0) << js.err;
    auto doc = nlohmann::json::parse(js.out);
    EXPECT_EQ(doc["areas"][0]["description"], shown);
    EXPECT_EQ(doc["areas"][1]["description"], shown + " too");

    auto html = klist({"--format", "html"});
    ASSERT_EQ(html.code, 0) << html.err;
    EXPECT_NE(html.out.find("<h2>" + shown + " (1)</h2>"), std::string::npos) << html.out;
    EXPECT_NE(html.out.find(">" + shown + " too</a> (2)"), std::string::npos) << html.out;  // the contents

    auto f = feed({});
    ASSERT_EQ(f["entries"].size(), 2u);
    EXPECT_EQ(f["entries"][0]["categories"], nlohmann::json::parse(R"([["1", ")" + shown + R"("]])"));
    EXPECT_EQ(f["entries"][1]["categories"][0][1], shown + " too");
    fs::path pages = t.root / "pages";
    ASSERT_EQ(klist({"--format", "html", "--split", pages.string()}).code, 0);
    EXPECT_EQ(read_feed(pages / "area-1.atom")["title"], "Files: " + shown);
    EXPECT_NE(read_file(pages / "area-2.html").find("<title>Files: " + shown + " too</title>"), std::string::npos);
}

// A board made to break its feeds: hostile descriptions, long and UTF-8
// names, code page 437 text, a missing file, an old file and an empty
// area.  The feed is valid Atom that feedparser reads without complaint,
// each present file of the last 30 days an entry holding its texts, its id
// the same from run to run and new for a file replaced.
TEST_F(Klist, FeedOfAHostileBoard) {
    const std::string fffd = "\xef\xbf\xbd";
    const int64_t now = seconds_now();
    struct {
        std::string name, entry;  // the file's name, and FILES.BBS's text for it ("" for none)
        int64_t age;              // seconds; -1 for a missing file
        std::string summary, content;
    } files[] = {
        {"H1.ZIP", "<script>alert(1)</script>", 3600, "<script>alert(1)</script>", "<script>alert(1)</script>"},
        {"H2.ZIP", "\"><img src=x onerror=alert(2)> ]]> &amp;", 7200, "\"><img src=x onerror=alert(2)> ]]> &amp;",
         "\"><img src=x onerror=alert(2)> ]]> &amp;"},
        {"H3.ZIP", "\x1b]0;pwn\x07 bell\x1b[2J \x01\x02", 86400, fffd + "]0;pwn" + fffd + " bell" + fffd + "[2J " + fffd + fffd,
         fffd + "]0;pwn" + fffd + " bell" + fffd + "[2J " + fffd + fffd},
        {"H4.ZIP", "caf\xc3\xa9 \x82t\x82 \xc9\xcd\xcd\xcd", 2 * 86400,
         "caf\xc3\xa9 \xc3\xa9t\xc3\xa9 \xe2\x95\x94\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90",
         "caf\xc3\xa9 \xc3\xa9t\xc3\xa9 \xe2\x95\x94\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90"},
        {"H5.ZIP", "no character \xef\xbf\xbe here", 3 * 86400, "no character " + fffd + " here", "no character " + fffd + " here"},
        {"H6.ZIP", "first <line>\r\n   | second & line\r\n    third\tline", 4 * 86400, "first <line>",
         "first <line>\nsecond & line\nthird\tline"},
        {"A&B'C.ZIP", "quotes ' and \"", 5 * 86400, "quotes ' and \"", "quotes ' and \""},
        {"Ein l\xc3\xa4ngerer Name f\xc3\xbcr eine Datei mit Umlauten.tar.gz", "", 6 * 86400, "", ""},
        {"Read Me First.TXT", "a long name with blanks", 7 * 86400, "a long name with blanks", "a long name with blanks"},
        {"GONE.ZIP", "missing, never in a feed", -1, "", ""},
        {"OLD.ZIP", "older than the feed's 30 days", 40 * 86400, "", ""},
    };
    t.put("c/bbs/KESTREL.PRO", "LONG_NAMES 1\r\nFILEAREA 1 C:\\H <i>Hostile</i> & \x1b[1marea of \x82t\x82 and "
                               "descriptions longer than forty\r\nFILEAREA 2 C:\\EMPTY Empty area\r\n");
    t.dir("c/empty");
    std::string bbs;
    for (auto& f : files) {
        if (!f.entry.empty()) bbs += (f.name.find(' ') != std::string::npos ? "\"" + f.name + "\"" : f.name) + " " + f.entry + "\r\n";
        if (f.age < 0) continue;
        t.put("c/h/" + f.name, "x" + f.name);
        set_mtime(t.root / "c/h" / f.name, now - f.age);
    }
    t.put("c/h/FILES.BBS", bbs);
    set_mtime(t.root / "c/h/FILES.BBS", now - 50 * 86400);

    auto first = feed({});
    EXPECT_EQ(first["title"], "Files");
    auto entries = entries_by_title(first);
    std::set<std::string> ids;
    for (auto& f : files) {
        bool listed = f.age >= 0 && f.age < 30 * 86400;
        ASSERT_EQ(entries.count(f.name), size_t(listed)) << f.name << "\n" << first.dump(1);
        if (!listed) continue;
        auto& e = entries[f.name];
        std::string id = e["id"];
        // urn:uuid: and a name-based UUID of version 5.
        EXPECT_TRUE(id.size() == 45 && id.rfind("urn:uuid:", 0) == 0 && id[23] == '5' &&
                    std::string("89ab").find(id[28]) != std::string::npos)
            << id;
        ids.insert(id);
        EXPECT_EQ(e["updated"], iso_local_time(int64_t(now - f.age) * 1000000000)) << f.name;
        if (!f.entry.empty()) {
            EXPECT_EQ(e["summary"], f.summary) << f.name;
        }
        EXPECT_EQ(e["content"], nlohmann::json::array({"text/plain", f.content})) << f.name;
        EXPECT_EQ(e["enclosures"], nlohmann::json::array()) << f.name;  // no links without --base-url
        EXPECT_EQ(e["categories"][0][0], "1") << f.name;
    }
    EXPECT_EQ(ids.size(), entries.size());  // every entry its own id
    EXPECT_EQ(first["updated"], iso_local_time((now - 3600) * 1000000000));  // the newest file's time
    std::string id = first["id"];
    EXPECT_TRUE(id.size() == 45 && id.rfind("urn:uuid:", 0) == 0 && id[23] == '5') << id;

    // Again: the same ids.  The board named anew: still the same.
    auto again = feed({"--title", "Renamed"});
    EXPECT_EQ(again["id"], first["id"]);
    for (auto& [name, e] : entries_by_title(again)) EXPECT_EQ(e["id"], entries[name]["id"]) << name;

    // H1.ZIP replaced (another size and time): a new entry; the rest stay.
    t.put("c/h/H1.ZIP", "a new upload of it");
    set_mtime(t.root / "c/h/H1.ZIP", now - 60);
    auto replaced = entries_by_title(feed({}));
    EXPECT_NE(replaced["H1.ZIP"]["id"], entries["H1.ZIP"]["id"]);
    EXPECT_EQ(ids.count(replaced["H1.ZIP"]["id"]), 0u);
    for (auto& [name, e] : replaced)
        EXPECT_TRUE(name == "H1.ZIP" || e["id"] == entries[name]["id"]) << name;
    // Only its time changed: a new entry too.
    set_mtime(t.root / "c/h/H1.ZIP", now - 30);
    EXPECT_NE(entries_by_title(feed({}))["H1.ZIP"]["id"], replaced["H1.ZIP"]["id"]);

    // --split: the pages as before, each linking its feed; the feeds hold
    // the last 30 days, the empty area's feed no entry; an area's entries
    // are those of the feed of all areas, ids and all.
    fs::path pages = t.root / "pages";
    auto s = klist({"--format", "html", "--split", pages.string()});
    ASSERT_EQ(s.code, 0) << s.err;
    EXPECT_NE(read_file(pages / "area-1.html").find("OLD.ZIP"), std::string::npos);
    struct {
        const char* page;
        const char* feed;
        size_t entries;
    } split[] = {{"index.html", "index.atom", entries.size()}, {"area-1.html", "area-1.atom", entries.size()},
                 {"area-2.html", "area-2.atom", 0}};
    auto all = entries_by_title(read_feed(pages / "index.atom"));
    for (auto& p : split) {
        auto dom = read_back("dom", pages / p.page);
        EXPECT_TRUE(has_line(dom, std::string("feed [\"application/atom+xml\", \"") + p.feed + "\"]")) << p.page;
        auto f = read_feed(pages / p.feed);
        EXPECT_EQ(f["entries"].size(), p.entries) << p.feed;
        for (auto& [name, e] : entries_by_title(f)) EXPECT_EQ(e["id"], all[name]["id"]) << p.feed << " " << name;
        EXPECT_EQ(f["links"], nlohmann::json::array({{"alternate", "text/html", p.page}})) << p.feed;
    }
    EXPECT_NE(read_feed(pages / "area-1.atom")["id"], read_feed(pages / "area-2.atom")["id"]);
}

// --base-url: each file that is there links its host path below its
// drive's root, each segment percent-encoded, in the pages and as the
// feed's enclosures with their length and media type; the drive's letter
// leads when the board maps more than one.
TEST_F(Klist, LinksToTheFiles) {
    // 8.3 names are listed in upper case and linked as the host spells them.
    struct {
        std::string host;    // the file's name on the host
        std::string listed;  // as the list shows it (UTF-8)
        std::string suffix;  // its link after the base and the area's directory
        std::string type;    // the enclosure's media type
    } files[] = {
        {"Read Me.txt", "Read Me.txt", "Read%20Me.txt", "text/plain"},
        {"a#b.zip", "A#B.ZIP", "a%23b.zip", "application/zip"},
        {"100%.ZIP", "100%.ZIP", "100%25.ZIP", "application/zip"},
        {"caf\xc3\xa9 \xe2\x98\x95.gif", "caf\xc3\xa9 \xe2\x98\x95.gif", "caf%C3%A9%20%E2%98%95.gif", "image/gif"},
        {"\x82t\x82.lzh", "\xc3\xa9t\xc3\xa9.lzh", "%82t%82.lzh", "application/x-lzh"},
        {"doom.zip", "DOOM.ZIP", "doom.zip", "application/zip"},
        {"A&B'C.ARJ", "A&B'C.ARJ", "A%26B%27C.ARJ", "application/x-arj"},
        {"x~y-z_w.PNG", "X~Y-Z_W.PNG", "x~y-z_w.PNG", "image/png"},
        {"semi;colon=plus+.JPEG", "semi;colon=plus+.JPEG", "semi%3Bcolon%3Dplus%2B.JPEG", "image/jpeg"},
        {"pack.tar.gz", "pack.tar.gz", "pack.tar.gz", "application/gzip"},
        {"NOTES", "NOTES", "NOTES", "application/octet-stream"},
        {"song.Mp3", "SONG.MP3", "song.Mp3", "audio/mpeg"},
    };
    t.put("c/bbs/KESTREL.PRO", "LONG_NAMES 1\r\nFILEAREA 1 C:\\FILES\\NEW#1% New uploads\r\n"
                               "FILEAREA 2 C:\\WHAT? Questions\r\n");
    const int64_t now = seconds_now();
    for (auto& f : files) {
        t.put("c/Files/New#1%/" + f.host, f.host);
        set_mtime(t.root / "c/Files/New#1%" / f.host, now - 600);
    }
    t.put("c/Files/New#1%/FILES.BBS", "GONE.ZIP     missing: no link\r\n");
    t.put("c/what?/ANSWER.TXT", "42");
    set_mtime(t.root / "c/what?/ANSWER.TXT", now - 600);
    const std::string base = "https://bbs.example.org/files/", dir = base + "Files/New%231%25/";

    for (int drives : {1, 2}) {
        if (drives == 2) {
            t.dir("d");
            setenv("KESTREL_DRIVES", ("C=" + (t.root / "c").string() + ";D=" + (t.root / "d").string()).c_str(), 1);
        }
        std::string at = drives == 2 ? base + "c/Files/New%231%25/" : dir;
        std::string what = (drives == 2 ? base + "c/" : base) + "what%3F/ANSWER.TXT";
        SCOPED_TRACE(drives);

        auto h = klist({"--format", "html", "--base-url", "https://bbs.example.org/files", "-o",
                        (t.root / "list.html").string()});
        ASSERT_EQ(h.code, 0) << h.err;
        // The page's links, [text, href] each.
        std::set<nlohmann::json> links;
        for (auto& l : read_back("dom", t.root / "list.html"))
            if (l.rfind("link ", 0) == 0) links.insert(nlohmann::json::parse(l.substr(5)));
        for (auto& f : files)
            EXPECT_EQ(links.count(nlohmann::json::array({f.listed, at + f.suffix})), 1u) << f.listed << " " << f.suffix;
        EXPECT_EQ(links.count(nlohmann::json::array({"ANSWER.TXT", what})), 1u);
        EXPECT_EQ(links.size(), std::size(files) + 1);  // the missing file is no link

        auto f = entries_by_title(feed({"--base-url", "https://bbs.example.org/files"}));
        for (auto& one : files)
            EXPECT_EQ(f[one.listed]["enclosures"],
                      nlohmann::json::array({{at + one.suffix, std::to_string(one.host.size()), one.type}}))
                << one.listed;
        EXPECT_EQ(f["ANSWER.TXT"]["enclosures"][0][0], what);
    }
    // Without --base-url nothing links a file.
    auto plain = klist({"--format", "html"});
    EXPECT_EQ(plain.out.find("<a href=\"https:"), std::string::npos);
}

}  // namespace
