// Start-up: geometry, colours, options, the listing directory, and the real
// programs' exit codes and streams.
#include <gtest/gtest.h>

#include "run_util.h"
#include "startup_fixture.h"
#include "core/text.h"

namespace {

// From the expected rows, area_rows is rows less 3, capped at 47, which is why 50 and 60 rows
// agree. The description takes 8 rows up to a 42-row screen and 12 from 43 on. desc_top is
// area_rows + 3 - desc_rows, and list_rows is desc_top - 4: 43 rows give 40, 12, 31 and 27.
TEST(Startup, GeometryFromRows) {
    struct {
        int rows, area, desc, top, list;
    } cases[] = {{24, 21, 8, 16, 12}, {25, 22, 8, 17, 13}, {43, 40, 12, 31, 27}, {50, 47, 12, 38, 34}, {60, 47, 12, 38, 34}, {42, 39, 8, 34, 30}};
    for (auto& c : cases) {
        derive_geometry(c.rows);
        EXPECT_EQ(area_rows, c.area) << c.rows;
        EXPECT_EQ(desc_rows, c.desc) << c.rows;
        EXPECT_EQ(desc_top, c.top) << c.rows;
        EXPECT_EQ(list_rows, c.list) << c.rows;
    }
}

// An attribute byte holds the background in its high hex digit and the foreground in the low one.
// The derived values live in globals, so each colour change needs another derive_attributes()
// before it shows.
TEST(Startup, AttributesFromColours) {
    settings_colour_defaults();
    derive_attributes();
    EXPECT_EQ(attr_active, 0x1F);
    EXPECT_EQ(attr_inactive, 0x1E);
    EXPECT_EQ(attr_bar, 0x71);
    EXPECT_EQ(attr_popup, 0x30);
    EXPECT_EQ(attr_popup_rev, 0x07);
    EXPECT_EQ(attr_shadow, 0x08);
    COL_ACTIVE = 12;
    // Background 9 loses its bit 3 when it is used as a background, so attr_active is 1 and 12,
    // 0x1C. The bar swaps the two colours: 12 loses the same bit and becomes 4, while 9 fits whole
    // as a foreground, giving 0x49.
    COL_BACKGROUND = 9;
    derive_attributes();
    EXPECT_EQ(attr_active, 0x1C);
    EXPECT_EQ(attr_bar, 0x49);
}

// Each test starts from fresh option globals, with drives C and D mapped into a scratch tree and
// C:\FILES as the current directory. The relative cases in ListingDirectory depend on that
// directory.
struct Options : ::testing::Test {
    scratch_tree t;
    void SetUp() override {
        fresh_startup();
        t.drives("C=c;D=d", "c/files");
    }
    // Takes args by value, so the program name can be put in front without changing the caller's
    // list. usage may be null when the caller has no interest in the help flag.
    bool parse(std::vector<std::string> args, bool* usage = nullptr) {
        args.insert(args.begin(), "KESTREL");
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so they are taken only after the insert,
        // which may move those strings. They stay valid until parse returns.
        for (auto& a : args) argv.push_back(a.data());
        bool u = false;
        bool ok = read_options(int(argv.size()), argv.data(), &u);
        if (usage) *usage = u;
        return ok;
    }
};

// Each row gives a command line, the result of read_options and the globals it must leave, in the
// order of the fields. Refused lines are checked too: options handled before the refusal keep
// their effect, as -E does when a filespec follows it.
TEST_F(Options, Table) {
    struct {
        std::vector<std::string> args;
        bool ok, batch, desc, pic, inherit, sort, subdirs, files;
        // Only one digit after -L counts: -L3 gives 3, -L12 gives 1, and -L or -Lx gives 0.
        int group;
        const char* out;
    } cases[] = {
        {{}, true, false, false, false, false, false, false, false, 0, ""},
        {{"-d"}, true, true, true, false, false, false, false, false, 0, ""},
        {{"/K", "-i", "-S"}, true, true, false, true, true, true, false, false, 0, ""},
        {{"-E"}, true, true, true, true, true, true, true, false, 0, ""},
        {{"-L3", "-OC:\\OUT"}, true, true, false, false, false, false, true, true, 3, "C:\\OUT\\"},
        {{"-L"}, true, true, false, false, false, false, true, true, 0, ""},
        {{"-Lx"}, true, true, false, false, false, false, true, true, 0, ""},
        {{"-L12"}, true, true, false, false, false, false, true, true, 1, ""},
        {{"-OD:"}, true, false, false, false, false, false, false, false, 0, "D:"},
        {{"-Oa\\", "-Ob"}, true, false, false, false, false, false, false, false, 0, "B\\"},
        {{"-K", "-DEMO"}, true, true, false, true, false, false, false, false, 0, ""},
        {{"-R"}, true, true, false, false, false, false, true, false, 0, ""},
        {{"-D", "-K", "C:\\FILES"}, true, true, true, true, false, false, false, false, 0, ""},
        {{"-E", "C:\\FILES"}, false, true, true, true, true, true, true, false, 0, ""},
        {{"C:\\FILES", "-D"}, false, true, true, false, false, false, false, false, 0, ""},
        {{"1FILES"}, false, false, false, false, false, false, false, false, 0, ""},
        {{"-X"}, false, false, false, false, false, false, false, false, 0, ""},
        {{"*.ZIP", "*.GIF"}, false, false, false, false, false, false, false, false, 0, ""},
    };
    for (auto& c : cases) {
        // The options are globals that add up over calls, so without this a row would inherit the
        // switches of the row before it.
        fresh_startup();
        bool ok = parse(c.args);
        std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(ok, c.ok) << what;
        EXPECT_EQ(defer_update, c.batch) << what;
        EXPECT_EQ(opt_file_desc, c.desc) << what;
        EXPECT_EQ(opt_picture_size, c.pic) << what;
        EXPECT_EQ(opt_inherit, c.inherit) << what;
        EXPECT_EQ(opt_sort, c.sort) << what;
        EXPECT_EQ(opt_all_subdirs, c.subdirs) << what;
        EXPECT_EQ(opt_all_files, c.files) << what;
        EXPECT_EQ(index_group, c.group) << what;
        EXPECT_EQ(out_dir, c.out) << what;
    }
    bool usage = false;
    fresh_startup();
    // Help also makes read_options return false. Only the usage flag tells it apart from a wrong
    // command line.
    EXPECT_FALSE(parse({"-D", "-H"}, &usage));
    EXPECT_TRUE(usage);
}

// A spec splits into a directory, which ends in a backslash, and an upper-case pattern, which is
// *.* when none is given. A last part without wildcards, such as README, counts as a directory.
TEST_F(Options, ListingDirectory) {
    struct {
        const char *spec, *dir, *pattern;
    } cases[] = {
        {"", "C:\\FILES\\", "*.*"},
        {"*.ZIP", "C:\\FILES\\", "*.ZIP"},
        {"C:\\FILES\\A*.*", "C:\\FILES\\", "A*.*"},
        {"C:\\FILES\\README", "C:\\FILES\\README\\", "*.*"},
        {"C:\\FILES\\A*", "C:\\FILES\\", "*.*"},
        {"c:\\files\\*.gif", "C:\\FILES\\", "*.GIF"},
        {"\\OTHER\\", "C:\\OTHER\\", "*.*"},
        {"D:SUB\\", "D:SUB\\", "*.*"},
        {"SUB", "C:\\FILES\\SUB\\", "*.*"},
        {"D:*.ZIP", "D:\\FILES\\", "*.ZIP"},
    };
    for (auto& c : cases) {
        set_listing_dir(c.spec);
        EXPECT_EQ(cur_dir, c.dir) << c.spec;
        EXPECT_EQ(filespec, c.pattern) << c.spec;
    }
    fs::current_path(t.root / "c");
    // The current directory has just changed under the program, so the DOS view of it is set up
    // again before relative specs are tried. At the root of the drive the joined path must not get
    // a second backslash.
    dos_init();
    set_listing_dir("README");
    EXPECT_EQ(cur_dir, "C:\\README\\");
    set_listing_dir("");
    EXPECT_EQ(cur_dir, "C:\\");
}

// The real programs.
struct Program : ::testing::Test {
    scratch_tree t;
    std::string exe;
    void SetUp() override {
        t.dir("c/bbs");
        // The programs look for KESTREL.PRO in the directory they are started from, and that is
        // the directory of the link, not of its target. Linking them here gives each test a home
        // of its own at C:\BBS.
        fs::create_symlink(bin("KESTREL2"), t.root / "c/bbs/KESTREL2");
        fs::create_symlink(bin("kestrel"), t.root / "c/bbs/kestrel");
        exe = (t.root / "c/bbs/KESTREL2").string();
        t.drives("C=c", "c/bbs");
    }
};

// Compared byte for byte with the standard output of both builds, so a change to the help text has
// to be made here as well.
const char* const usage_text =
    "\nKESTREL: The Kestrel File Area Manager  Version=2.01\n\n"
    "Syntax: KESTREL <opts> <filespec>\n\n"
    "   -DEMO : Demo mode.  Gives basic idea of features but no set-up required.\n\n"
    "Batch Mode Opts (when no opts are present, use normal interactive mode):\n"
    "   -D : Get desc. from FILE_ID.DIZ files in archives and add to FILES.BBS\n"
    "   -K : Determine picture sizes and add to FILES.BBS\n"
    "   -I : Inherit all files in directory and add to FILES.BBS\n"
    "   -S : Sort FILES.BBS by filename\n"
    "   -E : Perform all batch mode options above on a directory\n"
    "   -R : Perform any options above on all directories\n"
    "   -L<n> : Create FILEIDEX.LST.  Optional 'n' is group number.\n"
    "   -H : Display this help\n"
    "   -Oout_dir : Output directory for reports and FILEIDEX.LST\n\n"
    "filespec : specifies which directory to process\n\n"
    "Notes:  * Your KESTREL.PRO profile must be in same directory as the EXE file\n"
    "        * You may use a '/' character instead of the '-'\n";

TEST_F(Program, UsageTextAndWrongCommandLines) {
    // A profile must exist and be accepted, or a wrong command line would end with the profile's
    // exit code before its options are looked at.
    t.put("c/bbs/KESTREL.PRO", "* nothing\n");
    auto r = run_program({exe, "-H"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, usage_text);
    EXPECT_EQ(r.err, "");
    r = run_program({exe, "-D", "-H"});
    EXPECT_EQ(r.code, 1);
    // Help and errors both end with exit code 1 and the usage text on standard output. Only an
    // error writes to the error stream.
    r = run_program({exe, "-E", "C:\\FILES"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "\nIncorrect arguments were given to the program.\n");
    EXPECT_EQ(r.out, usage_text);
    r = run_program({exe, "-L", "-D", "-X"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "\nIncorrect arguments were given to the program.\n"
                     "\nYou call not specify the '-L' option with other options.\n");
    // The DOS build says the same.
    EXPECT_EQ(run_program({(t.root / "c/bbs/kestrel").string(), "/h"}).out, usage_text);
}

// The model profile of a build tree.
std::string model_line() {
    // canonical resolves links and throws if the model profile is absent, so the expected text
    // holds the real path that the programs print.
    return "The model profile is " + fs::canonical(fs::path(KESTREL_SRC_DIR) / "doc/KESTREL.PRO").string() +
           "; copy it beside the program and edit it (README: Pointing it at a real board)\n";
}

TEST_F(Program, ProfileProblemsEndBeforeTheCommandLine) {
    // No profile: the way to one, after the message.
    for (auto& p : {exe, (t.root / "c/bbs/kestrel").string()}) {
        // The first element spells out its type so that the bare braces after it can convert to
        // the same one. With -X the command line is wrong as well, yet 28 shows that the missing
        // profile is met first.
        for (std::vector<std::string> args : {std::vector<std::string>{p}, {p, "-X"}, {p, "-E"}}) {
            auto r = run_program(args);
            EXPECT_EQ(r.code, 28) << args.size();
            EXPECT_EQ(r.err, "Cannot open input file: C:\\BBS\\KESTREL.PRO\n");
            EXPECT_EQ(r.out, usage_text + model_line());
        }
    }
    t.put("c/bbs/KESTREL.PRO", "EDITOR vi\nBOGUS\n");
    auto r = run_program({exe, "-X"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "Error reading profile C:\\BBS\\KESTREL.PRO line number 2\nUnknown keyword found\nAborting...\n");
    t.put("c/bbs/KESTREL.PRO", "AREACTL C:\\BBS\\AREAS.CTL\n");
    r = run_program({exe, "-X"});
    EXPECT_EQ(r.code, 28);
    EXPECT_NE(r.err.find("Cannot open input file: C:\\BBS\\AREAS.CTL"), std::string::npos);
    // Demonstration mode never reads the area control file.
    r = run_program({exe, "-DEMO", "-X"});
    // Exit code 1 is the refusal of -X, so the run got past the point where the missing AREAS.CTL
    // would have ended it with 28.
    EXPECT_EQ(r.code, 1);
}

// -H and --help (one option) and --version answer before the profile is
// read, whatever else the command line holds.
TEST_F(Program, HelpAndVersionNeedNoProfile) {
    t.put("c/bbs/KESTREL.PRO", "BOGUS\n");  // never read
    for (auto& p : {exe, (t.root / "c/bbs/kestrel").string()}) {
        // In the last command line the filespec after -E and the -X are errors in themselves, but
        // --help still wins and the error stream stays empty.
        for (std::vector<std::string> args :
             {std::vector<std::string>{p, "-H"}, {p, "--help"}, {p, "/h"}, {p, "-E", "C:\\X", "-X", "--help"}}) {
            auto r = run_program(args);
            EXPECT_EQ(r.code, 1) << args.back();
            EXPECT_EQ(r.out, usage_text) << args.back();
            EXPECT_EQ(r.err, "") << args.back();
        }
        auto r = run_program({p, "--version"});
        // Unlike help, the version counts as success.
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, "Kestrel version 2.01\n");
    }
}

// A home outside every mapped drive: the message names it and the mapping
// that would reach it.
TEST_F(Program, HomeOffTheMappedDrives) {
    t.dir("elsewhere");
    fs::create_symlink(bin("KESTREL2"), t.root / "elsewhere/KESTREL2");
    std::string home = (t.root / "elsewhere").string(), c = (t.root / "c").string();
    auto r = run_program({home + "/KESTREL2", "-S"});
    EXPECT_EQ(r.code, 28);
    // The home has no DOS name, so the profile appears without a drive or directory. The suggested
    // setting keeps the present C mapping and adds the home as H.
    EXPECT_EQ(r.err, "Cannot open input file: KESTREL.PRO\nKestrel's home, " + home +
                         ", lies on no drive of KESTREL_DRIVES (C=" + c + ").\nMap it, for example:  KESTREL_DRIVES='C=" + c +
                         ";H=" + home + "'\n");
}

// The model profile on a board that has none of the demonstration's files:
// with only its area lines changed (FILEAREA lines, or an area control
// file), the README's two cron lines, run as cron runs them, end with exit 0
// in both builds and do their work.
TEST_F(Program, ModelProfileRunsTheReadmeCronLinesOnANewBoard) {
    std::ifstream readme(fs::path(KESTREL_SRC_DIR) / "README.md");
    std::vector<std::string> jobs;
    for (std::string line; std::getline(readme, line);)
        if (line.find(" * * *  cd /srv/bbs/kestrel && ") != std::string::npos && line.find("./KESTREL2") != std::string::npos)
            jobs.push_back(line.substr(line.find("cd ")));
    // The loops below would pass without running anything if the README lines no longer matched
    // the search, so the count is required first.
    ASSERT_EQ(jobs.size(), 2u);
    std::ifstream model_in(fs::path(KESTREL_SRC_DIR) / "doc/KESTREL.PRO", std::ios::binary);
    std::string kept;
    for (std::string line; std::getline(model_in, line);) {
        // The first word is compared in upper case, so area lines are dropped however they are
        // written. All other lines of the model go through unchanged.
        std::string first = txt_upper(txt_word(line, 1));
        if (first != "FILEAREA" && first != "AREACTL") kept += line + "\n";
    }
    // The new board: two areas, an archive with a FILE_ID.DIZ and a file
    // without an entry.
    std::string bbs = (t.root / "srv/bbs").string();
    t.put("srv/bbs/files/newgame/FILES.BBS", "; New games\r\n");
    t.put("srv/bbs/files/newgame/FILE_ID.DIZ", "Space race, a new game\r\n");
    auto zip = run_program({"/usr/bin/python3", "-c",
                            "import sys, zipfile\nzipfile.ZipFile(sys.argv[1], 'w').write(sys.argv[2], 'FILE_ID.DIZ')",
                            bbs + "/files/newgame/RACE.ZIP", bbs + "/files/newgame/FILE_ID.DIZ"});
    ASSERT_EQ(zip.code, 0) << zip.err;
    // With the loose copy gone, the description can come only from inside RACE.ZIP.
    fs::remove(t.root / "srv/bbs/files/newgame/FILE_ID.DIZ");
    // This area gets no FILES.BBS, so the run has to create the one that is read back at the end.
    t.put("srv/bbs/files/docs/GUIDE.TXT", "a guide");
    t.put("srv/bbs/AREAS.CTL", "Area NEWGAME\r\n FileInfo New games\r\n Download C:\\FILES\\NEWGAME\r\nEnd\r\n"
                               "Area DOCS\r\n FileInfo Documents\r\n Download C:\\FILES\\DOCS\r\nEnd\r\n");
    struct {
        const char* program;
        std::string areas;  // what takes the place of the model's area lines
    } cases[] = {
        {"KESTREL2", "FILEAREA NEWGAME C:\\FILES\\NEWGAME New games\nFILEAREA DOCS C:\\FILES\\DOCS Documents\n"},
        {"kestrel", "AREACTL C:\\AREAS.CTL\n"},
    };
    for (auto& c : cases) {
        // Each build starts with an empty home, so the logs checked below are its own. On the
        // first pass there is nothing to remove, which is no error.
        fs::remove_all(t.root / "srv/bbs/kestrel");
        t.put("srv/bbs/kestrel/KESTREL.PRO", kept + c.areas);
        fs::create_symlink(bin(c.program), t.root / "srv/bbs/kestrel" / c.program);
        for (std::string job : jobs) {
            // cron's \% is a %; the board and the build where the README has its examples.
            for (size_t at; (at = job.find("\\%")) != std::string::npos;) job.erase(at, 1);
            // The scratch path itself ends in /srv/bbs, so the search goes on after the inserted
            // text. Starting again from the same place would find it once more and never end.
            for (size_t at = 0; (at = job.find("/srv/bbs", at)) != std::string::npos; at += bbs.size()) job.replace(at, 8, bbs);
            if (size_t at = job.find("$HOME/kestrel/build"); at != std::string::npos) job.replace(at, 19, KESTREL_BIN_DIR);
            // The search that collected the jobs required this name, so find succeeds here. The 10
            // is its length, as 8 and 19 are the lengths of the texts replaced above.
            job.replace(job.find("./KESTREL2"), 10, std::string("./") + c.program);
            auto r = run_program({"/bin/sh", "-c", job});
            EXPECT_EQ(r.code, 0) << c.program << ": " << job << "\n" << r.err;
        }
        std::string e = t.read("srv/bbs/kestrel/nightly-E.log"), l = t.read("srv/bbs/kestrel/nightly-L.log");
        EXPECT_NE(e.find("\nDone: 2 areas, "), std::string::npos) << c.program << e;
        // The text is 7 characters long. A log shorter than that makes the subtraction wrap, and
        // substr then throws, which fails the test as well.
        EXPECT_EQ(e.substr(e.size() - 7), "exit 0\n") << c.program << e;
        EXPECT_EQ(l.substr(l.size() - 7), "exit 0\n") << c.program << l;
        // The name is padded to 13 columns, and the text after it is the FILE_ID.DIZ taken from
        // the archive.
        EXPECT_NE(t.read("srv/bbs/files/newgame/FILES.BBS").find("RACE.ZIP     Space race, a new game"), std::string::npos)
            << c.program;
        EXPECT_NE(t.read("srv/bbs/files/docs/FILES.BBS").find("GUIDE.TXT"), std::string::npos) << c.program;
        std::string index = t.read("srv/bbs/REPORTS/FILEIDEX.LST");
        EXPECT_NE(index.find("FILE AREA NUMBER: DOCS"), std::string::npos) << c.program << index;
        EXPECT_NE(index.find("RACE.ZIP"), std::string::npos) << c.program << index;
        // kcheck, beside it with the manual, finds nothing the profile names missing.
        fs::copy_file(bin("KESTREL.DOC"), t.root / "srv/bbs/kestrel/KESTREL.DOC");
        fs::create_symlink(bin("kcheck"), t.root / "srv/bbs/kestrel/kcheck");
        // kcheck is started directly and not through a README line, so it needs the drive mapping
        // from the environment. C is now the new board, not the c directory of SetUp.
        setenv("KESTREL_DRIVES", ("C=" + bbs).c_str(), 1);
        auto k = run_program({(t.root / "srv/bbs/kestrel/kcheck").string()});
        // Only exit code 2 and findings marked as profile are ruled out. Other exit codes and
        // other findings are accepted.
        EXPECT_NE(k.code, 2) << k.err;
        EXPECT_EQ(k.out.find("profile\t"), std::string::npos) << c.program << k.out << k.err;
    }
}

TEST_F(Program, HeadlessRunsWithoutATerminal) {
    t.put("c/bbs/KESTREL.PRO", "JUNK_FILEAREA 9\nFN_UL_LOG C:\\NONE.LOG\n");
    // The warning waits for an answer: with no terminal it is asked on the
    // error stream and read from standard input; end of input is not Y, and
    // the log says what was taken.
    auto r = run_program({exe, "-X"});
    EXPECT_EQ(r.code, 14);
    EXPECT_EQ(r.err, "WARNING:  Upload log file, C:\\NONE.LOG, does not exist.\n(no terminal: answered N)\n");
    EXPECT_EQ(r.out, "");
    t.put("c/bbs/yes.txt", "y\n");
    // The second argument names the file given as standard input. The lower-case y is accepted,
    // start-up goes on to the command line, and -X then ends it with 1 instead of 14.
    r = run_program({exe, "-X"}, (t.root / "c/bbs/yes.txt").string());
    EXPECT_EQ(r.err, "WARNING:  Upload log file, C:\\NONE.LOG, does not exist.\n(no terminal: answered Y)\n"
                     "\nIncorrect arguments were given to the program.\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, usage_text);
    // The shell needs a terminal.
    t.put("c/bbs/KESTREL.PRO", "* nothing\n");
    // Without arguments the program starts in interactive mode. The profile was replaced first so
    // that the upload log warning cannot end the run before the terminal is checked.
    r = run_program({exe});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("needs a terminal"), std::string::npos);
}

}  // namespace
