// Batch runs of the real programs without a terminal, and FILEIDEX.LST.
#include <gtest/gtest.h>

#include <regex>

#include "batch/fileidex.h"
#include "run_util.h"
#include "core/text.h"
#include "shell_fixture.h"

namespace {

struct Batch : ::testing::Test {
    scratch_tree t;
    std::string exe;
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        exe = board_home(t, "KESTREL2");
        setenv("COMSPEC", bin("kcmd").c_str(), 1);
        profile("");
        stamp_file("a1/GAME.ZIP", "zip", 1996);
        stamp_file("a1/PIC.GIF", std::string("GIF87a\x40\x01\xC8\x00\x83", 11) + std::string(600, '\0'), 1997);
        stamp_file("a1/NEW.ARJ", "arj", 1998);
        t.put("c/a1/FILES.BBS", "-- Area one --\r\nPIC.GIF      A picture\r\nGAME.ZIP     A game\r\n");
        stamp_file("a5/TOOL.ZIP", std::string(1234, 't'), 1995);
        t.put("c/a5/FILES.BBS", "TOOL.ZIP     " + std::string(45, 'x') + " tail of a description\r\n");
        stamp_file("a3/OTHER.ZIP", "o", 1995);
        t.put("c/a3/FILES.BBS", "OTHER.ZIP    Not in group two\r\n");
        t.dir("c/junk");
        t.put("c/junk/FILES.BBS", "JUNKED.ZIP   gone\r\n");
    }
    void TearDown() override { unsetenv("COMSPEC"); }
    void profile(const std::string& extra) {
        t.put("c/bbs/KESTREL.PRO",
              "FILEAREA 1 C:\\A1 Area one\r\nFILEAREA JUNK C:\\JUNK The junk area\r\nFILEAREA 3 C:\\A3 Area three\r\n"
              "FILEAREA 5 C:\\A5 Area five\r\nJUNK_FILEAREA JUNK\r\nFILEIDEX_GROUP_2 1 5\r\n" + extra);
    }
    void stamp_file(const std::string& rel, const std::string& content, int year) {
        t.put("c/" + rel, content);
        dos_init();
        std::string dos = "C:\\" + rel;
        for (auto& c : dos)
            if (c == '/') c = '\\';
        dos_set_ftime(dos, dos_date_make(year, 1, 2), dos_time_make(3, 4, 0));
    }
    run_result run(std::vector<std::string> args) {
        args.insert(args.begin(), exe);
        return run_program(args);
    }
};

// Standard output with the history's run named "ID".
std::string run_masked(std::string out) {
    return std::regex_replace(out, std::regex("\\(history [0-9]{8}-[0-9]{6}-[0-9]+\\)"), "(history ID)");
}

TEST_F(Batch, SortAndPictureSizeOnOneDirectory) {
    auto r = run({"-S", "-K", "C:\\A1"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(run_masked(r.out), "Batch functions being performed: SORT PICTURE_SIZE \nProcessing directory: C:\\A1\\\n"
                                 "C:\\A1\\: 0 added, 1 changed, 0 removed (history ID)\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(t.read("c/a1/FILES.BBS"), "-- Area one --\r\nGAME.ZIP     A game\r\nPIC.GIF      [320x200x16]   A picture\r\n");
    EXPECT_EQ(t.read("c/a1/FILES.BAK").substr(0, 14), "-- Area one --");
}

TEST_F(Batch, SortAlone) {
    auto r = run({"/s", "c:\\a1\\"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(t.read("c/a1/FILES.BBS"), "-- Area one --\r\nGAME.ZIP     A game\r\nPIC.GIF      A picture\r\n");
    // Sorted already: nothing is written, the backup is not touched.
    fs::remove(t.root / "c/a1/FILES.BAK");
    auto stamp = fs::last_write_time(t.root / "c/a1/FILES.BBS");
    r = run({"-S", "C:\\A1"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(fs::last_write_time(t.root / "c/a1/FILES.BBS"), stamp);
    EXPECT_FALSE(fs::exists(t.root / "c/a1/FILES.BAK"));
}

TEST_F(Batch, AllDirectoriesWithoutWork) {
    std::string before = t.read("c/a1/FILES.BBS");
    auto r = run({"-R"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Batch functions being performed: ALL_SUBDIRS\nProcessing directory: C:\\A1\\\n"
                     "Processing directory: C:\\A3\\\nProcessing directory: C:\\A5\\\n");
    EXPECT_EQ(t.read("c/a1/FILES.BBS"), before);  // loaded, not rewritten
    EXPECT_FALSE(fs::exists(t.root / "c/a1/FILES.BAK"));
}

// FILEIDEX.LST stays code page 437 for the door programs that read it: a
// UTF-8 area's descriptions are converted ('?' where code page 437 has no
// character) and wrapped by character.
TEST_F(Batch, IndexIsCodePage437) {
    std::string e45;
    for (int i = 0; i < 45; ++i) e45 += "\xC3\xA9";
    t.put("c/a5/FILES.BBS", "TOOL.ZIP     " + e45 + " tail \xE6\x97\xA5 \xE2\x95\x94\r\n");
    t.dir("c/out");
    auto r = run({"-L2", "-OC:\\OUT"});
    EXPECT_EQ(r.code, 0) << r.err;
    std::string want = "TOOL.ZIP     01-02-95    1234  " + std::string(45, '\x82') + " \r\n" + std::string(31, ' ') +
                       "tail ? \xC9\r\n";
    EXPECT_NE(t.read("c/out/FILEIDEX.LST").find(want), std::string::npos) << t.read("c/out/FILEIDEX.LST");
    EXPECT_EQ(t.read("c/a5/FILES.BBS").substr(13, 2), "\xC3\xA9");  // the area's own file as it was
}

// An upload processor's listing form: nothing on the entry's line but its
// date and size; the lines below describe it, and the first is its line in
// the index.
TEST_F(Batch, IndexTakesTheLineBelowAnEntryOfNoText) {
    t.put("c/a5/FILES.BBS", "tool.zip  01/02/1995 01:00 PM  1234 Bytes\r\n"
                            "                                 Tools for the premise\r\n"
                            "                                 and a second line\r\n");
    t.dir("c/out");
    auto r = run({"-L2", "-OC:\\OUT"});
    EXPECT_EQ(r.code, 0) << r.err;
    std::string index = t.read("c/out/FILEIDEX.LST");
    EXPECT_NE(index.find("TOOL.ZIP     01-02-95    1234  Tools for the premise\r\n"), std::string::npos) << index;
}

TEST_F(Batch, IndexOfAGroup) {
    t.dir("c/out");
    auto r = run({"-L2", "-OC:\\OUT"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Batch functions being performed: ALL_FILES=2 ALL_SUBDIRS\nProcessing directory: C:\\A1\\\n"
                     "Processing directory: C:\\A3\\\nProcessing directory: C:\\A5\\\nTotal number of files = 3\n");
    std::string rule = std::string(79, '-') + "\r\n";
    std::string head = "Filename       Date     Size  Description\r\n";
    std::string want = "\r\n\r\nFILE AREA NUMBER: 1    Area one                                \r\n\r\n" + head + rule +
                       "GAME.ZIP     01-02-96       3  A game\r\n"
                       "PIC.GIF      01-02-97     611  A picture\r\n"
                       "\r\n\r\nFILE AREA NUMBER: 5    Area five                               \r\n\r\n" + head + rule +
                       "TOOL.ZIP     01-02-95    1234  " + std::string(45, 'x') + " \r\n" +
                       std::string(31, ' ') + "tail of a description\r\n"
                       "\r\n\r\n\r\nTotal number of files=3\r\n";
    EXPECT_EQ(t.read("c/out/FILEIDEX.LST"), want);
    // The header first; -O with a trailing backslash.
    t.put("c/head.txt", "My board\r\n");
    profile("FILEIDEX_FN_HEADER C:\\HEAD.TXT\r\nFILEIDEX_GROUP_6 5 9 8\r\n");
    r = run({"/L6", "-OC:\\OUT\\"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "Index group 6: no file area 9\nIndex group 6: no file area 8\n");
    std::string index = t.read("c/out/FILEIDEX.LST");
    EXPECT_EQ(index.find("My board\r\n\r\n\r\n\r\n\r\nFILE AREA NUMBER: 5"), 0u) << index;
    // Runs that fail leave the index as it was: a group that names no area
    // (found before anything is read), a header file that is missing.
    struct {
        const char* what;
        std::string profile;
        const char* option;
        const char* says;
    } failing[] = {
        {"no such group", "", "-L4", "Index group 4 names no file area\n"},
        {"group of missing areas", "FILEIDEX_GROUP_4 7 8\r\n", "-L4", "Index group 4 names no file area\n"},
        {"missing header", "FILEIDEX_FN_HEADER C:\\NONE.TXT\r\n", "-L", "Could not open FILEIDEX header file"},
    };
    for (auto& c : failing) {
        profile(c.profile);
        r = run({c.option, "-OC:\\OUT"});
        EXPECT_EQ(r.code, 14) << c.what;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find("C:\\OUT\\FILEIDEX.LST left as it was"), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(r.out.find("Processing directory"), std::string::npos) << c.what;
        EXPECT_EQ(t.read("c/out/FILEIDEX.LST"), index) << c.what;
        EXPECT_FALSE(fs::exists(t.root / "c/out/FILEIDEX.$$$")) << c.what;
    }
    // Without -O: the directory the program was started from.
    profile("");
    r = run({"-L"});
    EXPECT_TRUE(fs::exists(t.root / "c/bbs/FILEIDEX.LST"));
}

// A run over all areas that can change FILES.BBS ends with what it did;
// an entry whose file is missing is passed over, said once, nothing run.
TEST_F(Batch, RunOverAllAreasSaysWhatItDid) {
    t.put("c/a5/FILES.BBS", "TOOL.ZIP     a tool\r\nGONE.GIF     its file is missing\r\n");
    t.put("c/a3/FILES.BBS", "LOST.ZIP     missing too\r\nOTHER.ZIP    Not in group two\r\n");
    auto r = run({"-I", "-K", "-S", "-R"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "C:\\A3\\LOST.ZIP: no such file, skipped\nC:\\A5\\GONE.GIF: no such file, skipped\n");
    // A1 gets NEW.ARJ and PIC.GIF's size and is sorted; A3 is sorted already.
    EXPECT_EQ(run_masked(r.out.substr(r.out.rfind("Processing directory: C:\\A5\\\n"))),
              "Processing directory: C:\\A5\\\nC:\\A5\\: 0 added, 0 changed, 0 removed (history ID)\nDone: 3 areas, 1 entries inherited, 0 descriptions imported, "
              "1 picture sizes written, 2 files sorted, 0 areas failed\n");
    EXPECT_EQ(t.read("c/a5/FILES.BBS"), "GONE.GIF     its file is missing\r\nTOOL.ZIP     a tool\r\n");
    // Once more: nothing left to inherit or size.
    r = run({"-I", "-K", "-S", "-R"});
    EXPECT_NE(r.out.find("\nDone: 3 areas, 0 entries inherited, 0 descriptions imported, 0 picture sizes written, "),
              std::string::npos) << r.out;
    // One directory, and -R alone, keep their output as it was.
    r = run({"-K", "C:\\A5"});
    EXPECT_EQ(r.out, "Batch functions being performed: PICTURE_SIZE \nProcessing directory: C:\\A5\\\n");
    EXPECT_EQ(r.err, "C:\\A5\\GONE.GIF: no such file, skipped\n");
    r = run({"-R"});
    EXPECT_EQ(r.out.find("Done:"), std::string::npos);
}

// -O makes a missing output directory, each level, before any area is read;
// one that cannot be made is named, and no area is read.
TEST_F(Batch, OutputDirectoryIsMade) {
    auto r = run({"-L", "-OC:\\REPORTS\\NIGHTLY"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::exists(t.root / "c/REPORTS/NIGHTLY/FILEIDEX.LST"));
    r = run({"-L", "-OC:\\A1\\GAME.ZIP\\SUB"});
    EXPECT_EQ(r.code, 14);
    EXPECT_EQ(r.err.rfind("Could not create the output directory C:\\A1\\GAME.ZIP\\SUB\\:\n", 0), 0u) << r.err;
    EXPECT_EQ(r.out.find("Processing directory"), std::string::npos) << r.out;
    // An index that cannot be written: the banner's line is ended first.
    fs::remove(t.root / "c/REPORTS/NIGHTLY/FILEIDEX.LST");
    t.dir("c/REPORTS/NIGHTLY/FILEIDEX.LST");
    r = run({"-L", "-OC:\\REPORTS\\NIGHTLY"});
    EXPECT_EQ(r.code, 14);
    EXPECT_EQ(r.out, "Batch functions being performed: ALL_FILES=0 ALL_SUBDIRS\n");
    EXPECT_NE(r.err.find("Could not open C:\\REPORTS\\NIGHTLY\\FILEIDEX.LST for writing"), std::string::npos) << r.err;
}

TEST_F(Batch, FileIdWithTheIndexAndTheWarning) {
    t.put("work/FILE_ID.DIZ", "From the archive\r\n");
    fs::remove(t.root / "c/a1/GAME.ZIP");
    fs::remove(t.root / "c/a1/NEW.ARJ");  // an ARJ would need FN_ARJ: without it the run ends
    ASSERT_EQ(run_program({"/usr/bin/zip", "-q", "-j", (t.root / "c/a1/GAME.ZIP").string(),
                           (t.root / "work/FILE_ID.DIZ").string()}).code, 0);
    profile("FN_PKUNZIP " + bin("kunzip") + "\r\n");
    t.dir("c/out");
    auto r = run({"-D", "-L", "-OC:\\OUT"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.rfind("\nYou call not specify the '-L' option with other options.\n", 0), 0u);
    // The other areas' ZIP files are no archives: each failure is told, and the run goes on.
    EXPECT_NE(r.err.find("Error executing external command (RC=9):\n" + bin("kunzip") + " C:\\A5\\TOOL.ZIP"),
              std::string::npos);
    EXPECT_NE(t.read("c/a1/FILES.BBS").find("GAME.ZIP     From the archive\r\n"), std::string::npos);
    EXPECT_NE(t.read("c/out/FILEIDEX.LST").find("From the archive"), std::string::npos);
    EXPECT_EQ(t.read("c/junk/FILES.BBS"), "JUNKED.ZIP   gone\r\n");  // the junk area is never loaded
    EXPECT_FALSE(fs::exists(t.root / "c/junk/FILES.BAK"));
}

// Control characters an uploader put into FILE_ID.DIZ or DESCRIPT.ION never
// reach FILES.BBS, and FILEIDEX.LST shows those of lines other programs
// wrote as '?', while those lines stay as they were.
TEST_F(Batch, NoControlCharacterFromOutsideIsWritten) {
    struct {
        const char* archive;
        std::string diz, want;
    } cases[] = {
        {"ESC.ZIP", "Clear\x1B[2J screen\x1B]0;title\x07 done\r\n", "Clear[2J screen]0;title done"},
        {"TAB.ZIP", std::string("Tab\there\r\nNUL\0 and more\r\n", 25), "Tab here NUL and more"},
        {"C1.ZIP", "CSI\xC2\x9B" "31m red\xC2\x85!\x7F\r\n", "CSI31m red!"},  // UTF-8: C1 characters
        {"CP437.ZIP", "Price \x9B" "5\x1B[0m\r\n", "Price \x9B" "5[0m"},  // 0x9B is the cent sign
    };
    for (const char* f : {"a1/GAME.ZIP", "a1/NEW.ARJ"}) fs::remove(t.root / "c" / f);
    for (auto& c : cases) {
        t.put("work/FILE_ID.DIZ", c.diz);
        ASSERT_EQ(run_program({"/usr/bin/zip", "-q", "-j", (t.root / "c/a1" / c.archive).string(),
                               (t.root / "work/FILE_ID.DIZ").string()}).code, 0);
    }
    stamp_file("a1/DOC.TXT", "doc", 1999);
    t.put("c/a1/DESCRIPT.ION", "doc.txt Read\x07me\tnow\x1B[5m\r\n");
    const std::string a5 = "TOOL.ZIP     Bell\x07 esc\x1B[31m del\x7F tab\there\r\n";
    const std::string a3 = "OTHER.ZIP    Caf\xC3\xA9 \xC2\x9B[2J\r\n";  // UTF-8 with a C1 character
    t.put("c/a5/FILES.BBS", a5);
    t.put("c/a3/FILES.BBS", a3);
    profile("FN_PKUNZIP " + bin("kunzip") + "\r\n");
    auto r = run({"-I", "-D", "C:\\A1"});
    EXPECT_EQ(r.code, 0) << r.err;
    std::string list = t.read("c/a1/FILES.BBS");
    for (auto& c : cases) {
        std::string line = std::string(c.archive) + std::string(13 - std::strlen(c.archive), ' ') + c.want + "\r\n";
        EXPECT_NE(list.find(line), std::string::npos) << c.archive << "\n" << list;
    }
    EXPECT_NE(list.find("DOC.TXT      Readme now[5m\r\n"), std::string::npos) << list;
    t.dir("c/out");
    r = run({"-L", "-OC:\\OUT"});
    EXPECT_EQ(r.code, 0) << r.err;
    std::string index = t.read("c/out/FILEIDEX.LST");
    for (const std::string& text : {list, index})
        for (unsigned char ch : text)
            EXPECT_FALSE((ch < 0x20 && ch != '\r' && ch != '\n') || ch == 0x7F) << int(ch) << "\n" << text;
    EXPECT_EQ(list.find("\xC2\x9B"), std::string::npos);
    EXPECT_EQ(list.find("\xC2\x85"), std::string::npos);
    EXPECT_NE(index.find("Bell? esc?[31m del? tab?here"), std::string::npos) << index;
    EXPECT_NE(index.find("Caf\x82 ?[2J"), std::string::npos) << index;
    EXPECT_NE(index.find("Price \x9B" "5[0m"), std::string::npos) << index;
    EXPECT_EQ(t.read("c/a5/FILES.BBS"), a5);
    EXPECT_EQ(t.read("c/a3/FILES.BBS"), a3);
}

// The board's upload processor appends to FILES.BBS while a batch run has
// the area loaded (it stands in as the unpacker, which the run starts
// between its load and its rewrite): every line it wrote is still there,
// and so is the run's own work.
TEST_F(Batch, UploadProcessorRunningAlongside) {
    std::string a1 = (t.root / "c/a1/FILES.BBS").string(), a5 = (t.root / "c/a5/FILES.BBS").string();
    std::string log = (t.root / "uploads.log").string(), counter = (t.root / "counter").string();
    auto unpacker = t.put("bin/upload",
                          "#!/bin/sh\necho 'From the archive' > \"$2/FILE_ID.DIZ\"\n"
                          "n=$(( $(cat " + counter + " 2>/dev/null || echo 100) + 1 )); echo $n > " + counter + "\n"
                          "for f in " + a1 + " " + a5 + "; do\n"
                          "  printf 'UP%d.ZIP    Uploaded during the run\\r\\n' $n >> $f\n"
                          "  echo \"$f UP$n.ZIP    Uploaded during the run\" >> " + log + "\n"
                          "done\n");
    fs::permissions(unpacker, fs::perms::owner_all);
    fs::remove(t.root / "c/a1/NEW.ARJ");
    // The DOS build has its tables swapped out to disk while the unpacker runs.
    profile("FN_PKUNZIP " + unpacker.string() + "\r\nBACKUP_FILESBBS 1\r\nSWAP_MODE DISK\r\n");
    fs::create_symlink(bin("kestrel"), t.root / "c/bbs/kestrel");
    struct {
        std::vector<std::string> args;
        const char* own_work;  // a line the run itself wrote in C:\A1\FILES.BBS
    } cases[] = {
        {{"-D", "C:\\A1"}, "GAME.ZIP     From the archive\r\n"},
        {{"-D", "-S", "C:\\A1"}, "GAME.ZIP     From the archive\r\n"},
        {{"-D", "-K", "C:\\A1"}, "PIC.GIF      [320x200x16]   A picture\r\n"},
        {{"-D", "-I", "C:\\A1"}, "GAME.ZIP     From the archive\r\n"},
        {{"-E"}, "PIC.GIF      [320x200x16]   A picture\r\n"},
    };
    std::string a1_before = t.read("c/a1/FILES.BBS"), a5_before = t.read("c/a5/FILES.BBS");
    for (std::string program : {"KESTREL2", "kestrel"})
    for (auto& c : cases) {
        t.put("c/a1/FILES.BBS", a1_before);
        t.put("c/a5/FILES.BBS", a5_before);
        fs::remove(log);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), (t.root / "c/bbs" / program).string());
        auto r = run_program(args);
        EXPECT_EQ(r.code, 0) << c.args[0] << r.err;
        std::string one = t.read("c/a1/FILES.BBS");
        EXPECT_NE(one.find(c.own_work), std::string::npos) << c.args[0] << "\n" << one;
        EXPECT_EQ(one.rfind("-- Area one --\r\n", 0), 0u) << one;
        std::ifstream in(log);
        std::string file, name, rest;
        int lines = 0;
        while (in >> file >> name && std::getline(in, rest)) {
            ++lines;
            std::ifstream f(file, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            // (-E describes the entries it finds loaded from the archive too.)
            EXPECT_NE(text.find("\n" + name + "    "), std::string::npos)
                << c.args[0] << " lost " << name << " in " << file << "\n" << text;
        }
        EXPECT_GE(lines, 2) << c.args[0];
        for (auto& e : fs::directory_iterator(t.root / "c/bbs"))
            EXPECT_NE(e.path().extension(), ".SWP") << program << ": " << e.path();
        // The backup holds the file as it was before this run's first change.
        EXPECT_EQ(t.read("c/a1/FILES.BAK").find("From the archive"), std::string::npos);
    }
}

// Two runs at once on one area, each with its own work: both survive.
TEST_F(Batch, TwoRunsOnOneArea) {
    stamp_file("a1/LOOSE.TXT", "no entry yet", 1999);
    for (int round = 0; round < 5; ++round) {
        t.put("c/a1/FILES.BBS", "-- Area one --\r\nPIC.GIF      A picture\r\nGAME.ZIP     A game\r\n");
        pid_t kids[2];
        std::vector<std::string> args[2] = {{exe, "-I", "C:\\A1"}, {exe, "-K", "C:\\A1"}};
        for (int k = 0; k < 2; ++k) {
            kids[k] = fork();
            if (kids[k] == 0) _exit(run_program(args[k]).code);
        }
        for (pid_t kid : kids) {
            int st;
            waitpid(kid, &st, 0);
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
        }
        std::string one = t.read("c/a1/FILES.BBS");
        EXPECT_NE(one.find("\r\nLOOSE.TXT\r\n"), std::string::npos) << one;
        EXPECT_NE(one.find("PIC.GIF      [320x200x16]   A picture\r\n"), std::string::npos) << one;
    }
}

// One bad area does not cost the others their night: each failure is
// reported with its reason and left as it was, the rest are done, and the
// run ends with 14 and a count.
TEST_F(Batch, BrokenAreasDoNotStopTheRun) {
    t.put("c/notdir", "a file where the area should be");
    stamp_file("a6/ONE.ZIP", "1", 1998);
    t.put("c/a6/FILES.BBS", "LONG.ZIP  " + std::string(1100, 'x') + "\r\n");
    stamp_file("a7/TWO.ZIP", "2", 1998);
    stamp_file("a7/NEW.ZIP", "n", 1998);
    t.put("c/a7/FILES.BBS", "TWO.ZIP      read only\r\n");
    fs::permissions(t.root / "c/a7/FILES.BBS", fs::perms::owner_read | fs::perms::group_read);
    t.put("c/bbs/KESTREL.PRO",
          "FILEAREA 1 C:\\A1 Area one\r\nFILEAREA 2 C:\\GONE Missing\r\nFILEAREA 4 C:\\NOTDIR A file\r\n"
          "FILEAREA 6 C:\\A6 Fatal line\r\nFILEAREA 7 C:\\A7 Read only\r\nFILEAREA 5 C:\\A5 Area five\r\n");
    std::string a6 = t.read("c/a6/FILES.BBS"), a7 = t.read("c/a7/FILES.BBS");
    fs::create_symlink(bin("kestrel"), t.root / "c/bbs/kestrel");
    auto dos = run_program({(t.root / "c/bbs/kestrel").string(), "-S", "-R"});  // the DOS build alike
    EXPECT_EQ(dos.code, 14) << dos.err;
    EXPECT_NE(dos.err.find("3 areas failed"), std::string::npos) << dos.err;  // A7 is sorted: nothing to write
    auto r = run({"-I", "-R"});
    EXPECT_EQ(r.code, 14) << r.err;
    EXPECT_NE(r.err.find("Could not read directory C:\\GONE\\:\nit does not exist"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Could not read directory C:\\NOTDIR\\:\nit is not a directory"), std::string::npos);
    EXPECT_NE(r.err.find("Warning:  line 1 was way too long reading C:\\A6\\FILES.BBS"), std::string::npos);
    EXPECT_NE(r.err.find("Delete of destination file failed:\nC:\\A7\\FILES.BBS"), std::string::npos);
    EXPECT_NE(r.err.find("This area is left as it was; the run goes on."), std::string::npos);
    EXPECT_EQ(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1),
              "4 areas failed and were left as they were; see the messages above.\n");
    EXPECT_EQ(t.read("c/a6/FILES.BBS"), a6);
    EXPECT_EQ(t.read("c/a7/FILES.BBS"), a7);
    EXPECT_FALSE(fs::exists(t.root / "c/GONE"));
    EXPECT_FALSE(fs::exists(t.root / "c/a7/KESTREL$.TMP"));
    // The good areas got their work, the last one included.
    EXPECT_NE(t.read("c/a1/FILES.BBS").find("NEW.ARJ"), std::string::npos);
    EXPECT_NE(r.out.find("Processing directory: C:\\A5\\\n"), std::string::npos);
    fs::permissions(t.root / "c/a7/FILES.BBS", fs::perms::owner_all);
    // One directory keeps the fatal end, with the cause named.
    r = run({"-I", "C:\\GONE"});
    EXPECT_EQ(r.code, 14);
    EXPECT_NE(r.err.find("Could not read directory C:\\GONE\\:\nit does not exist\nAborting program..."),
              std::string::npos) << r.err;
    // In one log, each line of standard output comes before what the error
    // stream says after it: the summary, then the count of failed areas.
    ASSERT_EQ(run_program({"/bin/sh", "-c", "\"$0\" -I -R > log 2>&1; echo \"exit $?\" >> log", exe}).code, 0);
    std::string log = t.read("c/bbs/log");
    EXPECT_LT(log.find("Processing directory: C:\\GONE\\\n"), log.find("Could not read directory C:\\GONE"));
    EXPECT_LT(log.find("Could not read directory C:\\GONE"), log.find("Processing directory: C:\\NOTDIR\\\n"));
    // (A7 can be written now: its entry for NEW.ZIP is the one inherited.)
    EXPECT_NE(log.find("\nDone: 6 areas, 1 entries inherited, 0 descriptions imported, 0 picture sizes written, 0 "
                       "files sorted, 3 areas failed\n3 areas failed and were left as they were; see the messages "
                       "above.\nexit 14\n"),
              std::string::npos) << log;
    // A question without a terminal says what was taken.
    r = run_program({exe, "-I", "C:\\A6"});
    EXPECT_NE(r.err.find("(no terminal: answered Esc)"), std::string::npos) << r.err;
}

// Entries written in lower case describe their files: no second entry,
// their own spelling kept, found by the index.
TEST_F(Batch, LowerCaseEntries) {
    stamp_file("a3/LOWERGAM.ZIP", "l", 2001);
    t.put("c/a3/FILES.BBS", "lowergam.zip A game in lower case\r\nOTHER.ZIP    Not in group two\r\n");
    profile("FILEIDEX_GROUP_3 3\r\n");
    for (int pass = 0; pass < 2; ++pass) {
        auto r = run({"-I", "-S", "C:\\A3"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(t.read("c/a3/FILES.BBS"), "lowergam.zip A game in lower case\r\nOTHER.ZIP    Not in group two\r\n");
    }
    t.dir("c/out");
    auto r = run({"-L3", "-OC:\\OUT"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(t.read("c/out/FILEIDEX.LST").find("LOWERGAM.ZIP 01-02-01       1  A game in lower case"), std::string::npos)
        << t.read("c/out/FILEIDEX.LST");
}

// Entries that the program writes for existing files are spelled as the
// host spells the files, in both builds.
TEST_F(Batch, EntriesKeepTheHostSpelling) {
    t.put("work/FILE_ID.DIZ", "From the archive\r\n");
    for (std::string program : {"KESTREL2", "kestrel"}) {
        SCOPED_TRACE(program);
        fs::remove_all(t.root / "c/a3");
        stamp_file("a3/OTHER.ZIP", "o", 1995);
        stamp_file("a3/nodediff.a27", "n", 1995);
        t.put("c/a3/FILES.BBS", "OTHER.ZIP    Not in group two\r\n");
        ASSERT_EQ(run_program({"/usr/bin/zip", "-q", "-j", (t.root / "c/a3/Doom19s.zip").string(),
                               (t.root / "work/FILE_ID.DIZ").string()}).code, 0);
        profile("FN_PKUNZIP " + bin("kunzip") + "\r\n");
        fs::remove(t.root / "c/bbs" / program);
        fs::create_symlink(bin(program.c_str()), t.root / "c/bbs" / program);
        exe = (t.root / "c/bbs" / program).string();
        auto r = run({"-D", "C:\\A3"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(t.read("c/a3/FILES.BBS"), "Doom19s.zip  From the archive\r\nOTHER.ZIP    Not in group two\r\n");
        r = run({"-I", "C:\\A3"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(t.read("c/a3/FILES.BBS"),
                  "Doom19s.zip  From the archive\r\nnodediff.a27\r\nOTHER.ZIP    Not in group two\r\n");
        EXPECT_TRUE(fs::exists(t.root / "c/a3/nodediff.a27"));
        EXPECT_TRUE(fs::exists(t.root / "c/a3/Doom19s.zip"));
    }
}

// An area path of 80 characters with its drive is processed whole; a
// deeper directory is refused, never cut to its parent.
TEST_F(Batch, EightyCharacterAreaPath) {
    std::string rel;
    for (int i = 0; i < 8; ++i) rel += "DIR" + std::to_string(10000 + i) + "/";
    rel += "LAST0";
    std::string dos = "C:\\" + rel;
    for (auto& c : dos)
        if (c == '/') c = '\\';
    dos = txt_upper(dos);
    ASSERT_EQ(dos.size(), 80u);
    stamp_file(rel + "/NEW.ZIP", "n", 1999);
    t.put("c/" + rel + "/FILES.BBS", "OLD.ZIP      kept\r\n");
    profile("FILEAREA 7 " + dos + " Deep area\r\n");
    auto r = run({"-I", dos});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(t.read("c/" + rel + "/FILES.BBS"), "NEW.ZIP\r\nOLD.ZIP      kept\r\n");
    std::string parent = rel.substr(0, rel.rfind('/'));
    EXPECT_FALSE(fs::exists(t.root / "c" / parent / "LAST0FILES.BBS"));
    r = run({"-R"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Processing directory: " + dos + "\\\n"), std::string::npos) << r.out;
    // One character more: refused with a message, nothing made anywhere.
    stamp_file(rel + "/X/NEW.ZIP", "n", 1999);
    auto before = t.read("c/" + rel + "/FILES.BBS");
    r = run({"-I", dos + "\\X"});
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find("The directory path is longer than 80 characters:\n" + dos + "\\X\\"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(t.root / "c" / rel / "X/FILES.BBS"));
    EXPECT_EQ(t.read("c/" + rel + "/FILES.BBS"), before);
    // An area the profile takes (80 characters without the drive) that is
    // too long once the drive stands before it: a failed area of the run,
    // the areas after it still done.
    t.put("c/" + rel + "/X/FILES.BBS", "NEW.ZIP      x\r\n");
    t.put("c/a3/FILES.BBS", "OTHER.ZIP    b\r\nNEW.ZIP      a\r\n");
    t.put("c/bbs/KESTREL.PRO", "FILEAREA 8 " + dos.substr(2) + "\\X Deeper\r\nFILEAREA 3 C:\\A3 Area three\r\n");
    r = run({"-S", "-R"});
    EXPECT_EQ(r.code, 14) << r.err;
    EXPECT_NE(r.err.find("The directory path is longer than 80 characters:\n" + dos + "\\X\\"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("sorted, 1 areas failed\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("1 area failed"), std::string::npos) << r.err;
    EXPECT_EQ(t.read("c/a3/FILES.BBS"), "NEW.ZIP      a\r\nOTHER.ZIP    b\r\n");
}

// The wrap rule of an index entry, on listing rows built in memory.
struct IndexWrap : shell_test {};

TEST_F(IndexWrap, Cases) {
    set_listing_dir("C:\\GAMES\\");
    load_current();
    int row = row_of("GAME.ZIP");
    struct {
        std::string desc, want;
    } cases[] = {
        {std::string(48, 'a'), std::string(48, 'a') + "\r\n"},
        {std::string(49, 'a'), std::string(40, 'a') + "\r\n" + std::string(31, ' ') + std::string(9, 'a') + "\r\n"},
        {std::string(20, 'a') + " " + std::string(28, 'b'),
         std::string(20, 'a') + " \r\n" + std::string(31, ' ') + std::string(28, 'b') + "\r\n"},
        {std::string(48, 'a') + "-", std::string(48, 'a') + "-\r\n"},
        {std::string(60, 'c'), std::string(40, 'c') + "\r\n" + std::string(31, ' ') + std::string(20, 'c') + "\r\n"},
        {std::string(48, 'd') + " more", std::string(48, 'd') + " \r\n" + std::string(31, ' ') + "more\r\n"},
        {"", "\r\n"},
    };
    for (auto& c : cases) {
        bool own;
        int d = find_description(row, &own);
        filesbbs_free_text(filesbbs[d].desc);
        filesbbs[d].desc = strdup(c.desc.c_str());
        out_dir = "C:\\";
        index_report r;
        index_open(r);
        index_entry(r, row);
        index_close(r);
        std::string all = t.read("c/FILEIDEX.LST");
        std::string entry = all.substr(0, all.find("\r\n\r\n\r\nTotal"));
        EXPECT_EQ(entry, "GAME.ZIP     07-14-96    1234  " + c.want) << c.desc;
    }
}

}  // namespace
