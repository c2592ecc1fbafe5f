// A first night on a real board: every line a run writes reads back as
// itself, so the next run over an area that did not change writes nothing;
// a file whose lines end in LF keeps LF, one of both kinds each line's own
// end; lines Kestrel does not change (a first word with bytes above 127, a long name) stay byte for byte; no
// line it writes is longer than the next run accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>

#include "run_util.h"

namespace {

struct FirstNight : ::testing::TestWithParam<const char*> {
    scratch_tree t;
    std::string exe;
    const std::string name255 = std::string(251, 'L') + ".zip";
    bool long_names() const { return std::string(GetParam()) == "KESTREL2"; }

    void SetUp() override {
        exe = board_home(t, GetParam());
        setenv("COMSPEC", bin("kcmd").c_str(), 1);
        t.put("c/bbs/KESTREL.PRO", std::string("FILEAREA 1 C:\\A1 Plain\r\nFILEAREA 2 C:\\A2 LF only\r\n"
                                               "FILEAREA 3 C:\\A3 High bytes\r\nDIZ_REPLACE EMPTY\r\nBACKUP_FILESBBS 1\r\n"
                                               "PICVIEWER_EXT GIF\r\nFN_PKUNZIP ") +
                                       bin("kunzip") + "\r\n" + (long_names() ? "LONG_NAMES 1\r\n" : ""));
    }
    void TearDown() override { unsetenv("COMSPEC"); }
    // A zip holding a FILE_ID.DIZ of this text.
    void zip_with_diz(const std::string& rel, const std::string& diz) {
        t.put("work/FILE_ID.DIZ", diz);
        fs::remove(t.root / "c" / rel);
        ASSERT_EQ(run_program({"/usr/bin/zip", "-q", "-j", (t.root / "c" / rel).string(),
                               (t.root / "work/FILE_ID.DIZ").string()})
                      .code,
                  0);
    }
    void lay_out() {
        fs::remove_all(t.root / "c/a1");
        fs::remove_all(t.root / "c/a2");
        fs::remove_all(t.root / "c/a3");
        t.put_at_rest("c/a1/FILES.BBS", "-- Plain --\r\nGAME.ZIP A game\r\nold.zip   \r\n");
        t.put("c/a1/GAME.ZIP", "g");
        t.put("c/a1/old.zip", "o");
        t.put("c/a1/newtool.zip", "n");
        t.put("c/a1/PIC.GIF", std::string("GIF87a\x40\x01\xC8\x00\x83", 11) + std::string(600, '\0'));
        zip_with_diz("a1/DIZ.ZIP", "From the archive   \r\nin two lines\r\n");
        if (long_names()) {
            zip_with_diz("a1/" + name255, std::string(60, 'd') + "\r\n");
            t.put("c/a1/long name.txt", "l");
        }
        t.put_at_rest("c/a2/FILES.BBS", "B.ZIP b\nA.ZIP     a\n  continued\n");
        t.put("c/a2/A.ZIP", "a");
        t.put("c/a2/B.ZIP", "b");
        t.put("c/a2/C.ZIP", "c");
        // Lines ending both ways: each keeps its own end, new ones end in CR LF.
        t.put_at_rest("c/a3/FILES.BBS", "\xE4HNLICH.ZIP  high bytes\r\n\"long name.txt\"   kept as it stands\r\n"
                                        "C.ZIP        tossed\nB.ZIP b\r\n");
        t.put("c/a3/\xE4HNLICH.ZIP", "h");
        t.put("c/a3/B.ZIP", "b");
        t.put("c/a3/C.ZIP", "c");
        t.put("c/a3/D.ZIP", "d");
        t.put("c/a3/long name.txt", "l");
    }
    struct state {
        ino_t ino = 0;
        int64_t mtime_ns = 0;
        std::string text;
        bool operator==(const state&) const = default;
    };
    state state_of(const std::string& area) {
        struct stat st;
        std::string p = (t.root / "c" / area / "FILES.BBS").string();
        if (stat(p.c_str(), &st) != 0) return state{};
        return {st.st_ino, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, t.read("c/" + area + "/FILES.BBS")};
    }
};

TEST_P(FirstNight, SecondRunWritesNothing) {
    struct {
        const char* first;
        const char* second;
    } runs[] = {{"-E", "-E"}, {"-S", "-S"}, {"-I", "-S"}, {"-D", "-S"}, {"-K", "-S"}, {"-E", "-S"}};
    for (auto& c : runs) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.second);
        lay_out();
        auto r = run_program({exe, c.first, "-R"});
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        std::map<std::string, state> after_first;
        for (const char* a : {"a1", "a2", "a3"}) {
            after_first[a] = state_of(a);
            fs::remove(t.root / "c" / a / "FILES.BAK");
            // No line longer than the next run accepts, none with a trailing blank.
            std::istringstream in(after_first[a].text);
            std::string line;
            while (std::getline(in, line)) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                EXPECT_LE(line.size(), 255u) << a;
                if (std::string(a) != "a3") {
                    EXPECT_TRUE(line.empty() || line.back() != ' ') << a << ": [" << line << "]";
                }
            }
        }
        r = run_program({exe, c.second, "-R"});
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        for (const char* a : {"a1", "a2", "a3"}) {
            EXPECT_TRUE(state_of(a) == after_first[a]) << a << ":\n" << after_first[a].text << "---\n" << state_of(a).text;
            EXPECT_FALSE(fs::exists(t.root / "c" / a / "FILES.BAK")) << a;
        }
        if (r.out.find("Done:") != std::string::npos) {
            EXPECT_NE(r.out.find(" 0 files sorted"), std::string::npos) << r.out;
        }
        // The LF-only file keeps LF, new entries included.
        std::string a2 = t.read("c/a2/FILES.BBS");
        EXPECT_EQ(a2.find('\r'), std::string::npos) << a2;
        EXPECT_NE(a2.find("  continued\n"), std::string::npos) << a2;
        if (std::string(c.first) == "-I") {
            EXPECT_NE(a2.find("\nC.ZIP\n"), std::string::npos) << a2;
        }
        // Lines Kestrel did not change, byte for byte.
        std::string a3 = t.read("c/a3/FILES.BBS");
        EXPECT_NE(a3.find("\xE4HNLICH.ZIP  high bytes\r\n"), std::string::npos) << a3;
        EXPECT_NE(a3.find("\"long name.txt\"   kept as it stands\r\n"), std::string::npos) << a3;
        EXPECT_NE(a3.find("C.ZIP        tossed\n"), std::string::npos) << a3;
        EXPECT_EQ(a3.find("C.ZIP        tossed\r"), std::string::npos) << a3;
        if (std::string(c.first) == "-I") {
            EXPECT_NE(a3.find("\nD.ZIP\r\n"), std::string::npos) << a3;
        }
    }
    // The imports: no trailing blank, and a long name's text cut, never its name.
    lay_out();
    ASSERT_EQ(run_program({exe, "-D", "-R"}).code, 0);
    std::string a1 = t.read("c/a1/FILES.BBS");
    EXPECT_NE(a1.find("DIZ.ZIP      From the archive"), std::string::npos) << a1;
    EXPECT_NE(a1.find("in two lines\r\n"), std::string::npos) << a1;
    if (long_names()) {
        EXPECT_NE(a1.find("\r\n" + name255 + "\r\n"), std::string::npos) << a1;
    }
}

// An area that fails on the way (an archive and no unpacker for it) keeps
// its FILES.BBS as it was, the steps before included; the others are done.
TEST_P(FirstNight, FailedAreaIsLeftAsItWas) {
    std::string pro = t.read("c/bbs/KESTREL.PRO");
    pro.erase(pro.find("FN_PKUNZIP"), pro.find('\n', pro.find("FN_PKUNZIP")) + 1 - pro.find("FN_PKUNZIP"));
    t.put("c/bbs/KESTREL.PRO", pro);
    lay_out();
    for (const char* z : {"A.ZIP", "B.ZIP", "C.ZIP"}) fs::remove(t.root / "c/a2" / z);
    t.put("c/a2/C.TXT", "c");
    std::string a1 = t.read("c/a1/FILES.BBS");
    auto r = run_program({exe, "-E", "-R"});
    EXPECT_EQ(r.code, 14) << r.out << r.err;
    EXPECT_NE(r.err.find("This area is left as it was"), std::string::npos) << r.err;
    EXPECT_EQ(t.read("c/a1/FILES.BBS"), a1);
    EXPECT_FALSE(fs::exists(t.root / "c/a1/FILES.BAK"));
    EXPECT_NE(t.read("c/a2/FILES.BBS").find("\nC.TXT\n"), std::string::npos) << r.out << r.err;
}

// Every file of the tree: its bytes and its time (a directory: that it is
// there; the scratch directory comes and goes at the drive's root).
std::map<std::string, std::string> every_file(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        struct stat st;
        lstat(e.path().c_str(), &st);
        std::string what = std::to_string(st.st_mode);
        if (!S_ISDIR(st.st_mode)) what += " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        if (e.is_regular_file() && !e.is_symlink()) {
            std::ifstream in(e.path(), std::ios::binary);
            what += "\n" + std::string(std::istreambuf_iterator<char>(in), {});
        }
        out[e.path().string()] = what;
    }
    return out;
}

// A dry run of each batch option changes nothing in the tree (the board,
// the home, the scratch directory) and prints what the real run then does:
// a diff for each FILES.BBS it changes and none for the others, the same
// exit code.
TEST_P(FirstNight, DryRunChangesNothingAndShowsWhatTheRunWill) {
    for (std::vector<std::string> opts : {std::vector<std::string>{"-E", "-R"}, {"-D", "-R"}, {"-K", "-R"},
                                          {"-I", "-R"}, {"-S", "-R"}, {"-L", "-OC:\\A1"}, {"-I", "C:\\A2"}}) {
        std::string shown;
        for (auto& o : opts) shown += o + " ";
        SCOPED_TRACE(shown);
        lay_out();
        t.put("c/a1/FILEIDEX.LST", "an old index\r\n");
        auto before = every_file(t.root);
        std::vector<std::string> dry = {exe};
        dry.push_back(opts[0]);
        dry.push_back("--dry-run");
        dry.insert(dry.end(), opts.begin() + 1, opts.end());
        auto d = run_program(dry);
        auto after = every_file(t.root);
        for (auto& [path, what] : after)
            EXPECT_TRUE(before.count(path) && before.at(path) == what) << path << " changed or new\n" << d.err;
        for (auto& [path, what] : before) EXPECT_TRUE(after.count(path)) << path << " gone";
        EXPECT_NE(d.out.find("(dry run: nothing written)"), std::string::npos) << d.out;
        std::vector<std::string> real = {exe};
        real.insert(real.end(), opts.begin(), opts.end());
        auto r = run_program(real);
        EXPECT_EQ(d.code, r.code) << d.out << d.err << r.out << r.err;
        for (const char* a : {"a1", "a2", "a3"}) {
            std::string path = "c/" + std::string(a) + "/FILES.BBS";
            std::string dos = "C:\\A" + std::string(1, a[1]) + "\\FILES.BBS";
            bool changed = before.at((t.root / path).string()) != every_file(t.root).at((t.root / path).string());
            EXPECT_EQ(d.out.find("--- " + dos + "\n"), changed ? d.out.find("--- " + dos) : std::string::npos)
                << a << "\n" << d.out;
            if (!changed) continue;
            // What the diff adds is in the file written (its ASCII lines).
            std::string now = t.read(path);
            std::istringstream diff(d.out.substr(d.out.find("+++ " + dos)));
            std::string line;
            std::getline(diff, line);
            EXPECT_NE(line.find("(after " + (opts[0] == "-E" ? std::string("-E") : opts[0]) + ")"), std::string::npos)
                << line;
            while (std::getline(diff, line) && line.rfind("--- ", 0) != 0 && line.rfind("Done", 0) != 0) {
                bool ascii = std::all_of(line.begin(), line.end(), [](char c) { return c > 0 && c < 127; });
                if (line.size() > 1 && line[0] == '+' && ascii) {
                    EXPECT_NE(now.find(line.substr(1)), std::string::npos) << line;
                }
            }
        }
        if (opts[0] == "-L") {
            EXPECT_NE(d.out.find("--- C:\\A1\\FILEIDEX.LST\n"), std::string::npos) << d.out;
            EXPECT_NE(d.out.find("\n-an old index\n"), std::string::npos) << d.out;
            EXPECT_NE(d.out.find("\n+FILE AREA NUMBER: 1"), std::string::npos) << d.out;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, FirstNight, ::testing::Values("kestrel", "KESTREL2"));

}  // namespace
