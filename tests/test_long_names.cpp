// Long and mixed-case host names: which names are listed, and a board of
// them through the shell's operations and real batch runs of both builds.
#include <gtest/gtest.h>

#include <map>

#include "ops/actions.h"
#include "ops/erase_move.h"
#include "core/text.h"
#include "ops/desc_tools.h"
#include "ops/executor.h"
#include "platform/dosnames.h"
#include "run_util.h"
#include "shell/panes.h"
#include "shell_fixture.h"
#include "ui/window.h"

namespace {

const std::string name255 = std::string(251, 'L') + ".zip";

// Host names and what the listing makes of each with long names on.
struct host_case {
    std::string name;
    bool long_listed;   // a long name of the listing
    bool dos_listed;    // an 8.3 name (listed in both builds)
};
const std::vector<host_case> host_cases = {
    {"ncfm.tar.gz", true, false},
    {"Jazz Jackrabbit Shareware.zip", true, false},
    {"nodelist.z26", false, true},
    {"README.first", true, false},
    {name255, true, false},
    {"\xC3\x9C" "n\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9.zip", true, false},
    {"a;b.zip", true, false},
    {"-rf", false, true},  // an 8.3 name, that no entry can describe
    {"x>y", false, false},
    {"CON.txt", false, false},
    {"a+b.zip", true, false},
    {"a,b.zip", true, false},
    {"doom[1.9].zip", true, false},
};

TEST(LongNames, WhichHostNamesAreListed) {
    for (bool on : {false, true}) {
        dos_set_long_names(on);
        for (const auto& c : host_cases) {
            std::string listed;
            bool is = dos_listed_name(c.name, &listed);
            EXPECT_EQ(is, c.dos_listed || (on && c.long_listed)) << c.name << " on=" << on;
            EXPECT_EQ(dos_is_long_name(c.name), on && c.long_listed) << c.name;
            if (is && !c.dos_listed) {
                EXPECT_EQ(listed, c.name);
            }
        }
    }
    dos_set_long_names(true);
    EXPECT_FALSE(dos_listed_name(std::string(252, 'x') + ".zip", nullptr));  // 256 bytes
    EXPECT_FALSE(dos_listed_name("tab\there", nullptr));
    EXPECT_FALSE(dos_listed_name("nul.tar.gz", nullptr));
    dos_set_long_names(false);
}

// The whole tree outside one directory: every path and its bytes.
// Windows and logs show a long name whole, quoted when it holds a blank, its
// letters as the screen's cells (and as UTF-8 again in a log).
TEST(LongNames, MessagesShowTheWholeName) {
    const std::string utf8 = "C:\\GAMES\\" + host_cases[5].name;
    struct {
        std::string path, window, log;
    } cases[] = {
        {"C:\\GAMES\\DOOM19S.ZIP", "C:\\GAMES\\DOOM19S.ZIP", "C:\\GAMES\\DOOM19S.ZIP"},
        {"C:\\GAMES\\ncfm.tar.gz", "C:\\GAMES\\ncfm.tar.gz", "C:\\GAMES\\ncfm.tar.gz"},
        {"C:\\GAMES\\Jazz Jackrabbit Shareware.zip", "\"C:\\GAMES\\Jazz Jackrabbit Shareware.zip\"",
         "\"C:\\GAMES\\Jazz Jackrabbit Shareware.zip\""},
        {utf8, "C:\\GAMES\\\x9An\x8B" "c\x94" "d\x82.zip", utf8},
        {"C:\\GAMES\\" + name255, "C:\\GAMES\\" + name255, "C:\\GAMES\\" + name255},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown_name(c.path), c.window) << c.path;
        EXPECT_EQ(printable(shown_name(c.path)), c.log) << c.path;
    }
}

// The tree but the area (and the board's history, which records the run).
std::map<std::string, std::string> tree_outside(const fs::path& root, const fs::path& skip) {
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        if (e.path() == skip || e.path().string().rfind(skip.string() + "/", 0) == 0) continue;
        if (e.path().string().find("/HISTORY") != std::string::npos) continue;
        std::string bytes;
        if (e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        out[e.path().string()] = bytes;
    }
    return out;
}

struct LongBoard : shell_test {
    void SetUp() override {
        shell_test::SetUp();
        setenv("COMSPEC", bin("kcmd").c_str(), 1);
        LONG_NAMES = true;
        dos_set_long_names(true);
        for (const auto& c : host_cases) file("games/" + c.name, c.name);
        t.put("c/games/FILES.BBS", "\"Jazz Jackrabbit Shareware.zip\" The rabbit\r\nGAME.ZIP     A game to play\r\n");
    }
    void TearDown() override {
        dos_set_long_names(false);
        unsetenv("COMSPEC");
        shell_test::TearDown();
    }
};

TEST_F(LongBoard, RowsShowTheNameCutAndTheFrameLineInFull) {
    in("GAMES");
    int jazz = row_of("Jazz Jackrabbit Shareware.zip");
    ASSERT_GE(jazz, 0);
    // Columns 1-12 of the name, the cut mark, then the date and size.
    EXPECT_EQ(std::string(filelist[jazz].text).substr(0, 14), " Jazz Jackrab\x10");
    EXPECT_EQ(std::string(filelist[jazz].text).substr(14, 8), "07-14-96");
    EXPECT_EQ(desc_of("Jazz Jackrabbit Shareware.zip"), "The rabbit");
    int small = row_of("a;b.zip");
    ASSERT_GE(small, 0);
    EXPECT_EQ(std::string(filelist[small].text).substr(0, 14), " a;b.zip      ");
    for (const char* hidden : {"x>y", "CON.txt"}) EXPECT_LT(row_of(hidden), 0) << hidden;
    // The highlighted long name shows whole on the line above the description.
    cur_row = jazz;
    redraw_screen(true);
    EXPECT_NE(screen().find("Shareware.zip"), std::string::npos) << screen();
    cur_row = row_of(name255);
    redraw_screen(true);
    EXPECT_NE(screen().find(std::string(10, 'L') + ".zip"), std::string::npos) << screen();
    // The frame line above the description: a name that leaves room for the
    // position stands before it; a longer one takes the line but its last
    // cell, one longer still is cut from the left with the mark.
    struct {
        std::string name, frame;
    } frames[] = {
        {"ncfm.tar.gz", "ncfm.tar.gz"},
        {"Jazz Jackrabbit Shareware.zip", "Jazz Jackrabbit Shareware.zip\304\304\304\304\304\304\304\304"},
        {name255, "\x11" + name255.substr(name255.size() - 35) + "\304"},
    };
    for (const auto& f : frames) {
        cur_row = row_of(f.name);
        ASSERT_GE(cur_row, 0) << f.name;
        redraw_screen(true);
        std::string frame = row(desc_top - 1, 2, 38);
        EXPECT_EQ(frame.substr(0, f.frame.size()), f.frame) << f.name << "\n" << frame;
        bool position = frame.find(" of ") != std::string::npos;
        EXPECT_EQ(position, f.name.size() <= 23) << f.name << "\n" << frame;
    }
}

TEST_F(LongBoard, OperationsInTheShell) {
    in("GAMES");
    // A user function gets the whole name as one word, nothing run.
    std::string args = (t.root / "args").string();
    user_func_cmd[1] = script("show", "for a in \"$@\"; do echo \"[$a]\"; done >> " + args) + " $F";
    for (const char* n : {"Jazz Jackrabbit Shareware.zip", "a;b.zip", "doom[1.9].zip"})
        run_user_function(1, row_of(n));
    EXPECT_EQ(t.read("args"), "[Jazz Jackrabbit Shareware.zip]\n[a;b.zip]\n[doom[1.9].zip]\n");
    auto outside = tree_outside(t.root, t.root / "c");
    // Tag and describe.
    int ncfm = row_of("ncfm.tar.gz");
    EXPECT_TRUE(tag_row(ncfm));
    std::string text = "Norton-like file manager";
    ASSERT_TRUE(set_description(ncfm, text, SD_EDIT));
    text = "Adds";
    ASSERT_TRUE(set_description(row_of("a+b.zip"), text, SD_EDIT));
    EXPECT_EQ(t.read("c/games/FILES.BBS"),
              "\"a+b.zip\"    Adds\r\nGAME.ZIP     A game to play\r\n\"Jazz Jackrabbit Shareware.zip\" The rabbit\r\n"
              "ncfm.tar.gz  Norton-like file manager\r\n");
    // Move to another area with its description; erase.
    cur_row = row_of("Jazz Jackrabbit Shareware.zip");
    cur_area = 0;
    con_script_keys({KEY_BIOS_DOWN, KEY_BIOS_ENTER});
    ASSERT_EQ(pick_destination(), 1);
    run_operation(act_move_highlighted, cur_row, false);
    EXPECT_EQ(t.read("c/pics/Jazz Jackrabbit Shareware.zip"), "Jazz Jackrabbit Shareware.zip");
    EXPECT_FALSE(fs::exists(t.root / "c/games/Jazz Jackrabbit Shareware.zip"));
    EXPECT_EQ(t.read("c/pics/FILES.BBS"), "\"Jazz Jackrabbit Shareware.zip\" The rabbit\r\nSUNSET.GIF   A sunset\r\n");
    int err = 0;
    ASSERT_TRUE(erase_row(row_of("ncfm.tar.gz"), "C:\\GAMES\\ncfm.tar.gz", &err));
    EXPECT_FALSE(fs::exists(t.root / "c/games/ncfm.tar.gz"));
    EXPECT_EQ(t.read("c/games/FILES.BBS"), "\"a+b.zip\"    Adds\r\nGAME.ZIP     A game to play\r\n");
    // The names no listing shows are still there, untouched.
    for (const char* n : {"-rf", "x>y", "CON.txt"}) EXPECT_EQ(t.read(std::string("c/games/") + n), n);
    EXPECT_EQ(tree_outside(t.root, t.root / "c"), outside);
}

// Every listed name that can have an entry is written so that it reads back
// as that entry: its description is there after a reload (a name with a
// mark that would end it or make the line a comment is quoted).
TEST_F(LongBoard, EveryDescribedNameReadsBack) {
    in("GAMES");
    std::map<std::string, std::string> described;  // name, the description as stored
    for (const auto& c : host_cases) {
        if (!c.long_listed && !c.dos_listed) continue;
        std::string name = c.long_listed ? c.name : txt_upper(c.name);
        int row = row_of(name);
        ASSERT_GE(row, 0) << name;
        if (!describable_name(name)) continue;
        std::string text = "About " + name.substr(0, 20);
        ASSERT_TRUE(set_description(row, text, SD_PLAIN)) << name;
        described[name] = text;  // cut where the name leaves less room
    }
    EXPECT_GE(described.size(), 10u);
    in("GAMES");
    for (const auto& [name, text] : described)
        EXPECT_EQ(desc_of(name), text) << name << "\n" << t.read("c/games/FILES.BBS");
}

// With long names the area's own files in any spelling are still the
// area's, and named as the host spells them.
TEST_F(LongBoard, AreaFilesInAnyCase) {
    t.put("c/games/files.bak", "OLD.ZIP      before\r\n");
    t.put("c/games/Descript.Ion", "game.zip Elsewhere\r\n");
    in("GAMES");
    const std::string list = t.read("c/games/FILES.BBS");
    auto listed = [&](const char* name) { return std::max(row_of(name), row_of(txt_upper(name))); };
    // Outside the loop: the hook stays installed after it.
    std::string shown;
    con_script_on_read([&] { shown += screen(); });
    for (const char* name : {"files.bak", "Descript.Ion"}) {
        cur_row = listed(name);
        ASSERT_GE(cur_row, 0) << name;
        shown.clear();
        con_script_keys({' ', 'x'});
        pane_take_keys(PANE_FILE, false);
        EXPECT_NE(shown.find(std::string(name) + " belongs to the area"), std::string::npos) << shown;
        EXPECT_EQ(tagged_count, 0);
        std::string text = "My edit";
        EXPECT_FALSE(set_description(cur_row, text, SD_EDIT)) << name;
    }
    for (int r = 0; r < num_filelist; ++r) tag_row(r);
    EXPECT_GT(tagged_count, 0);
    for (const char* name : {"FILES.BBS", "files.bak", "Descript.Ion"}) EXPECT_EQ(filelist[listed(name)].state, FL_FILE);
    inherit_all();
    std::string now = t.read("c/games/FILES.BBS");
    EXPECT_EQ(now.find("files.bak"), std::string::npos) << now;
    EXPECT_EQ(now.find("Descript.Ion"), std::string::npos) << now;
    EXPECT_NE(list, now);  // the downloads without an entry got theirs
}

// Real batch runs: inherit twice, FILE_ID.DIZ from a long-named archive,
// the index; the DOS build stays 8.3 on the same board.
TEST(LongNamesBatch, BothBuilds) {
    scratch_tree t;
    setenv("TZ", "UTC", 1);
    t.dir("c/bbs");
    std::string drives = "C=" + (t.root / "c").string();
    setenv("KESTREL_DRIVES", drives.c_str(), 1);
    setenv("COMSPEC", bin("kcmd").c_str(), 1);
    fs::current_path(t.root / "c/bbs");
    t.put("c/bbs/KESTREL.PRO", "FILEAREA 1 C:\\A1 Area one\r\nLONG_NAMES 1\r\nFN_PKUNZIP " + bin("kunzip") +
                                   "\r\nARCHIVER_EXT ZIP\r\n");
    t.put("work/FILE_ID.DIZ", "A rabbit with a gun\r\n");
    auto lay_out = [&] {
        fs::remove_all(t.root / "c/a1");
        for (const auto& c : host_cases)
            if (c.name.find(".zip") == std::string::npos || c.name == name255) t.put("c/a1/" + c.name, c.name);
        for (const char* z : {"Jazz Jackrabbit Shareware.zip", "doom[1.9].zip", "a;b.zip", "a+b.zip"})
            ASSERT_EQ(run_program({"/usr/bin/zip", "-q", "-j", (t.root / "c/a1" / z).string(),
                                   (t.root / "work/FILE_ID.DIZ").string()}).code, 0);
        t.put("c/a1/" + host_cases[5].name, "u");
        t.put("c/a1/FILES.BBS", "");
    };
    auto outside = [&] { return tree_outside(t.root, t.root / "c/a1"); };
    for (std::string program : {"kestrel", "KESTREL2"}) {
        SCOPED_TRACE(program);
        lay_out();
        fs::remove(t.root / "c/bbs" / program);
        fs::create_symlink(bin(program.c_str()), t.root / "c/bbs" / program);
        std::string exe = (t.root / "c/bbs" / program).string();
        auto before = outside();
        for (int pass = 0; pass < 2; ++pass) {
            auto r = run_program({exe, "-I", "C:\\A1"});
            EXPECT_EQ(r.code, 0) << r.err;
        }
        if (program == "kestrel") {
            EXPECT_EQ(t.read("c/a1/FILES.BBS"), "nodelist.z26\r\n");
            EXPECT_EQ(outside(), before);
            continue;
        }
        // New entries without descriptions: each name alone.
        std::string want = "\"a+b.zip\"\r\na;b.zip\r\n\"doom[1.9].zip\"\r\n"
                           "\"Jazz Jackrabbit Shareware.zip\"\r\n" + name255 + "\r\nncfm.tar.gz\r\n"
                           "nodelist.z26\r\nREADME.first\r\n" + host_cases[5].name + "\r\n";
        EXPECT_EQ(t.read("c/a1/FILES.BBS"), want);
        auto r = run_program({exe, "-D", "C:\\A1"});
        EXPECT_EQ(r.code, 0) << r.err;
        std::string text = t.read("c/a1/FILES.BBS");
        // A long name's line is never padded: the description follows one blank.
        for (const char* z : {"\"a+b.zip\" A rabbit", "a;b.zip A rabbit", "\"doom[1.9].zip\" A rabbit",
                              "\"Jazz Jackrabbit Shareware.zip\" A rabbit"})
            EXPECT_NE(text.find(z), std::string::npos) << z << "\n" << text;
        t.dir("c/out");
        r = run_program({exe, "-L", "-OC:\\OUT"});
        EXPECT_EQ(r.code, 0) << r.err;
        std::string index = t.read("c/out/FILEIDEX.LST");
        EXPECT_NE(index.find("Jazz Jackrabbit Shareware.zip\r\n             "), std::string::npos) << index;
        EXPECT_NE(index.find("\r\n" + name255 + "\r\n"), std::string::npos);
        fs::remove_all(t.root / "c/out");
        EXPECT_EQ(outside(), before);
    }
    unsetenv("COMSPEC");
}

// Names that begin or end in blanks get their entries from -D and -I like
// any other (quoted); a name whose line would not fit is named on the error
// stream.
TEST(LongNamesBatch, EveryListedFileGetsAnEntry) {
    scratch_tree t;
    t.dir("c/bbs");
    setenv("KESTREL_DRIVES", ("C=" + (t.root / "c").string()).c_str(), 1);
    setenv("COMSPEC", bin("kcmd").c_str(), 1);
    fs::current_path(t.root / "c/bbs");
    t.put("c/bbs/KESTREL.PRO", "FILEAREA 1 C:\\A1 Area one\r\nLONG_NAMES 1\r\nMAX_FILESBBS_LINE 60\r\nFN_PKUNZIP " +
                                   bin("kunzip") + "\r\nARCHIVER_EXT ZIP\r\n");
    t.put("work/FILE_ID.DIZ", "From the archive\r\n");
    t.dir("c/a1");
    for (const char* z : {"trail.zip ", " lead.zip", "two  blanks.zip  "})
        ASSERT_EQ(run_program({"/usr/bin/zip", "-q", "-j", (t.root / "c/a1" / z).string(),
                               (t.root / "work/FILE_ID.DIZ").string()}).code, 0) << z;
    const std::string too_long = std::string(62, 'n') + ".txt";
    t.put("c/a1/notes.txt ", "n");
    t.put("c/a1/" + too_long, "n");
    fs::create_symlink(bin("KESTREL2"), t.root / "c/bbs/KESTREL2");
    std::string exe = (t.root / "c/bbs/KESTREL2").string();
    auto r = run_program({exe, "-D", "C:\\A1"});
    EXPECT_EQ(r.code, 0) << r.err;
    std::string text = t.read("c/a1/FILES.BBS");
    for (const char* line : {"\"trail.zip \" From the archive\r\n", "\" lead.zip\"  From the archive\r\n",
                             "\"two  blanks.zip  \" From the archive\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    r = run_program({exe, "-I", "C:\\A1"});
    EXPECT_EQ(r.code, 0) << r.err;
    text = t.read("c/a1/FILES.BBS");
    EXPECT_NE(text.find("\"notes.txt \"\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(too_long), std::string::npos) << text;
    EXPECT_NE(r.err.find(too_long + " cannot be described in FILES.BBS"), std::string::npos) << r.err;
    // A second run finds every entry in place: nothing to add, the same name said again.
    r = run_program({exe, "-I", "C:\\A1"});
    EXPECT_EQ(t.read("c/a1/FILES.BBS"), text);
    unsetenv("COMSPEC");
}

// A batch run's log names a long-named entry whose file is missing whole,
// quoted, and goes on.
TEST(LongNamesBatch, LogShowsTheWholeName) {
    scratch_tree t;
    t.dir("c/bbs");
    std::string drives = "C=" + (t.root / "c").string();
    setenv("KESTREL_DRIVES", drives.c_str(), 1);
    fs::current_path(t.root / "c/bbs");
    t.put("c/bbs/KESTREL.PRO", "FILEAREA 1 C:\\A1 Area one\r\nLONG_NAMES 1\r\n");
    const std::string entries = "\"Gone Away.zip\" Left long ago\r\nncfm.tar.gz  File manager\r\n";
    t.put("c/a1/FILES.BBS", entries);
    t.put("c/a1/ncfm.tar.gz", "x");
    fs::create_symlink(bin("KESTREL2"), t.root / "c/bbs/KESTREL2");
    auto r = run_program({(t.root / "c/bbs/KESTREL2").string(), "-K", "C:\\A1"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("\"C:\\A1\\Gone Away.zip\": no such file, skipped\n"), std::string::npos) << r.err;
    EXPECT_EQ(t.read("c/a1/FILES.BBS"), entries);
}

}  // namespace
