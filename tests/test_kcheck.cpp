// kcheck on boards broken in every way it looks for; it changes nothing.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "run_util.h"

namespace {

// The mounts kcheck reads in place of the kernel's list (KCHECK_MOUNTINFO):
// the root on a local disk, unless a test puts the file's lines itself.
const std::string local_root = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n";
struct mounts_file {
    std::string path;
    explicit mounts_file(scratch_tree& t) : path(t.put("mountinfo", local_root).string()) {
        setenv("KCHECK_MOUNTINFO", path.c_str(), 1);
    }
    ~mounts_file() { unsetenv("KCHECK_MOUNTINFO"); }
};

struct Kcheck : ::testing::Test {
    scratch_tree t;
    std::string exe;
    mounts_file mounts{t};
    void SetUp() override {
        exe = board_home(t, "kcheck");
        t.put("c/a1/GAME.ZIP", "g");
        t.put("c/a1/FILES.BBS", "-- header\r\nGAME.ZIP     A game\r\n");
        t.put("c/bbs/KESTREL.DOC", "The manual\r\n");
        t.put("c/bbs/KESTREL.PRO", "FILEAREA 1 C:\\A1 Good area\r\nFN_PKUNZIP kunzip\r\n");
    }
    std::map<std::string, std::string> tree() {
        std::map<std::string, std::string> out;
        for (auto& e : fs::recursive_directory_iterator(t.root))
            out[e.path().string()] = e.is_regular_file() ? t.read(fs::relative(e.path(), t.root).string()) : "";
        return out;
    }
};

// Nothing but the area's file system, which is information.
TEST_F(Kcheck, CleanBoardSaysNothing) {
    auto r = run_program({exe});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "1\tC:\\A1\\\tfilesystem: ext4 (local)\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(Kcheck, EveryKindOfFault) {
    struct {
        const char* what;
        std::function<void(scratch_tree&)> make;
        std::string line;  // expected in the report (area, file, reason)
    } cases[] = {
        {"missing directory", [](scratch_tree&) {}, "2\tC:\\GONE\\\tthe directory does not exist"},
        {"title line", [](scratch_tree& t) { t.put("c/a3/FILES.BBS", "DOS GAMES - Shareware\r\n"); },
         "3\tC:\\A3\\FILES.BBS line 1\tread as an entry for DOS, a file that is not there (a title line?)"},
        {"missing file", [](scratch_tree& t) { t.put("c/a4/FILES.BBS", "GONE.ZIP x\r\n"); },
         "4\tGONE.ZIP\tan entry whose file is missing"},
        {"file without entry", [](scratch_tree& t) { t.put("c/a5/NEW.ZIP", "n"); },
         "5\tNEW.ZIP\ta file without an entry"},
        {"case twins", [](scratch_tree& t) { t.put("c/a6/TWIN.ZIP", "t"); t.put("c/a6/FILES.BBS", "TWIN.ZIP a\r\ntwin.zip b\r\n"); },
         "6\ttwin.zip\tdiffers only in case from the entry TWIN.ZIP (FILES.BBS lines 1 and 2)"},
        {"hidden host name", [](scratch_tree& t) { t.put("c/a7/a long name.txt", "x"); },
         "7\ta long name.txt\ta host name the listing hides (no DOS 8.3 name)"},
        {"not a DOS name", [](scratch_tree& t) { t.put("c/a8/FILES.BBS", "; a comment\r\nTHIRTEENCHARS x\r\n"); },
         "8\tTHIRTEENCHARS\tnot a DOS file name: it can only be a missing entry"},
        {"leftover temporary file", [](scratch_tree& t) { t.put("c/a9/KESTREL$.TMP", "half"); t.put("c/a9/FILES.BBS", ""); },
         "9\tC:\\A9\\KESTREL$.TMP\tleft by an interrupted run"},
        {"scratch directory", [](scratch_tree& t) { t.dir("c/KZ00ABCD"); }, "-\tC:\\KZ00ABCD\ta scratch directory left by a killed run"},
        {"swap file", [](scratch_tree& t) { t.put("c/bbs/KS00ABCD.SWP", "s"); }, "-\tC:\\BBS\\KS00ABCD.SWP\ta swap file left by a killed run"},
        {"upload log", [](scratch_tree&) {}, "profile\tFN_UL_LOG\tC:\\NONE.LOG: the upload log does not exist"},
        {"hidden case twin",
         [](scratch_tree& t) { t.put("c/a10/TWIN.TXT", "x"); t.put("c/a10/twin.txt", "y"); t.put("c/a10/FILES.BBS", "TWIN.TXT a\r\n"); },
         "10\ttwin.txt\ta host name the listing hides (a case twin of TWIN.TXT)"},
        // A picture shares its sibling's entry; a text file does not.
        {"similar extension",
         [](scratch_tree& t) {
             for (auto f : {"SUNSET.GIF", "SUNSET.JPG", "SUNSET.TXT"}) t.put(std::string("c/a11/") + f, "p");
             t.put("c/a11/FILES.BBS", "SUNSET.GIF A sunset\r\n");
         },
         "11\tSUNSET.TXT\ta file without an entry"},
        {"entry written twice",
         [](scratch_tree& t) { t.put("c/a12/SAME.TXT", "s"); t.put("c/a12/FILES.BBS", "SAME.TXT a\r\n; between\r\nSAME.TXT b\r\n"); },
         "12\tSAME.TXT\tan entry written 2 times (FILES.BBS lines 1 and 3)"},
        // Every writer would hold the directory's lock alone.
        {"lock file that is no file", [](scratch_tree& t) { t.dir("c/a13/files.lck"); },
         "13\tC:\\A13\\FILES.LCK\tcannot be used (not a regular file): the area is locked on this machine only"},
    };
    std::string pro = "FILEAREA 1 C:\\A1 Good area\r\nFILEAREA 2 C:\\GONE Missing\r\nFN_UL_LOG C:\\NONE.LOG\r\nFN_PKUNZIP kunzip\r\n"
                      "EQUATE_SIMILAR_EXT 1\r\nPICVIEWER_EXT GIF JPG\r\n";
    for (int a = 3; a <= 13; ++a) pro += "FILEAREA " + std::to_string(a) + " C:\\A" + std::to_string(a) + " Area\r\n";
    t.put("c/bbs/KESTREL.PRO", pro);
    for (int a = 3; a <= 13; ++a) t.dir("c/a" + std::to_string(a));
    for (auto& c : cases) c.make(t);
    auto before = tree();
    auto r = run_program({exe});
    EXPECT_EQ(r.code, 1) << r.err;
    for (auto& c : cases) EXPECT_NE(r.out.find(c.line + "\n"), std::string::npos) << c.what << "\n" << r.out;
    EXPECT_EQ(r.out.find("\t1\t"), std::string::npos);
    EXPECT_EQ(r.out.find("1\tGAME.ZIP"), std::string::npos);  // the good area has nothing to say
    EXPECT_EQ(r.out.find("SUNSET.JPG"), std::string::npos);
    EXPECT_EQ(r.out.find("TWIN.TXT\ta host name"), std::string::npos);
    EXPECT_EQ(tree(), before);                              // and nothing changed anywhere
    // The same as JSON lines.
    auto j = run_program({exe, "--json"});
    EXPECT_EQ(j.code, 1);
    EXPECT_NE(j.out.find("{\"area\":\"4\",\"file\":\"GONE.ZIP\",\"reason\":\"an entry whose file is missing\"}\n"),
              std::string::npos)
        << j.out;
}

// Whatever the profile names that a run would open and is not there, index
// groups naming areas that do not exist, and archives whose unpacker is not
// set: one line each, "profile", the keyword and the reason.
TEST_F(Kcheck, WhatTheProfileNames) {
    t.put("c/a1/TETRIX.ARJ", "a");
    t.put("c/a1/BLOCKS.7Z", "7");
    t.put("c/a1/RACE.RAR", "r");
    t.put("c/a1/FILES.BBS", "GAME.ZIP g\r\nTETRIX.ARJ t\r\nBLOCKS.7Z b\r\nRACE.RAR r\r\n");
    t.put("c/UL.LOG", "");
    fs::remove(t.root / "c/bbs/KESTREL.DOC");
    t.put("c/bbs/KESTREL.PRO", "FILEAREA 1 C:\\A1 Good area\r\nFN_PKUNZIP kunzip\r\nARCHIVER_EXT ZIP ARJ 7Z RAR\r\n"
                               "AREACTL C:\\BBS\\AREAS.CTL\r\nFN_UL_LOG C:\\UL.LOG\r\nFN_JUNK_LOG C:\\JUNK.LOG\r\n"
                               "FILEIDEX_FN_HEADER C:\\HEADER.TXT\r\nJUNK_FILEAREA JUNK\r\nQUALITY_FILE *\r\n"
                               "FILEIDEX_GROUP_1 1\r\nFILEIDEX_GROUP_2 GAMES 1 PICS\r\nFILEIDEX_GROUP_3 UTILS\r\n");
    const struct {
        std::string keyword, reason;
    } lines[] = {
        {"AREACTL", "C:\\BBS\\AREAS.CTL: the area control file does not exist (its areas are not checked)"},
        {"FN_JUNK_LOG", "C:\\JUNK.LOG: the junk log does not exist"},
        {"FILEIDEX_FN_HEADER", "C:\\HEADER.TXT: the header of FILEIDEX.LST (-L stops) does not exist"},
        {"KESTREL.DOC", "C:\\BBS\\KESTREL.DOC: the help file (F1) does not exist"},
        {"JUNK_FILEAREA", "JUNK: no area has this number"},
        {"FILEIDEX_GROUP_2", "names areas that do not exist: GAMES and PICS"},
        {"FILEIDEX_GROUP_3", "names an area that does not exist: UTILS"},
        {"FN_ARCHIVE", "area 1 holds 7Z and RAR archives (BLOCKS.7Z), and their FILE_ID.DIZ is never read: FN_ARCHIVE is not set"},
        {"FN_ARJ", "area 1 holds ARJ archives (TETRIX.ARJ), and -D and -E stop at them: FN_ARJ is not set"},
    };
    auto before = tree();
    auto r = run_program({exe});
    EXPECT_EQ(r.code, 1) << r.err;
    std::string want = "1\tC:\\A1\\\tfilesystem: ext4 (local)\n";
    for (auto& [keyword, reason] : lines) want += "profile\t" + keyword + "\t" + reason + "\n";
    EXPECT_EQ(r.out, want);  // nothing on the upload log, group 1, ZIP archives or the area itself but its file system
    // As JSON lines, read back by Python's parser.
    auto j = run_program({exe, "--json"});
    EXPECT_EQ(j.code, 1);
    EXPECT_TRUE(tree() == before);  // nothing changed anywhere
    t.put("lines.json", j.out);
    auto p = run_program({"/usr/bin/python3", "-c",
                          "import json, sys\nfor l in open(sys.argv[1], encoding='utf-8'):\n"
                          "    d = json.loads(l)\n"
                          "    if 'kind' in d: print(d['kind'], d['keyword'], d['reason'], sorted(d), sep='|')",
                          (t.root / "lines.json").string()});
    EXPECT_EQ(p.code, 0) << p.err << j.out;
    std::string parsed;
    for (auto& [keyword, reason] : lines) parsed += "profile|" + keyword + "|" + reason + "|['keyword', 'kind', 'reason']\n";
    EXPECT_EQ(p.out, parsed);
    // A junk area whose directory is not there.
    t.put("c/bbs/KESTREL.PRO", "FILEAREA 1 C:\\A1 Good area\r\nFILEAREA JUNK C:\\TRASH Junk\r\nJUNK_FILEAREA junk\r\n"
                               "FN_PKUNZIP kunzip\r\n");
    t.put("c/bbs/KESTREL.DOC", "");
    fs::remove(t.root / "c/a1/TETRIX.ARJ");
    r = run_program({exe});
    EXPECT_NE(r.out.find("profile\tJUNK_FILEAREA\tC:\\TRASH\\: the junk area's directory does not exist\n"), std::string::npos)
        << r.out;
}

// The dialect of each area is information: it does not change the exit
// code.  DESCRIPT.ION lines naming missing files are findings.
TEST_F(Kcheck, DialectsAndDescriptIon) {
    t.put("c/a1/OTHER.ZIP", "o");
    t.put("c/a1/FILES.BBS",
          "; Tossed by a tosser\r\n*** Uploads ***\r\n"
          "GAME.ZIP       1234 25-12-94 [000] A game\r\n\"OTHER.ZIP\"    4321 01-02-95 [12] Other\r\n");
    auto r = run_program({exe});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "1\tC:\\A1\\\tfilesystem: ext4 (local)\n"
                     "1\tC:\\A1\\\tdialect: counters [000], size/date DD-MM-YY, quoted names\n");
    auto j = run_program({exe, "--json"});
    EXPECT_EQ(j.out, "{\"area\":\"1\",\"file\":\"C:\\\\A1\\\\\",\"filesystem\":{\"type\":\"ext4\",\"locks\":"
                     "\"local\"}}\n"
                     "{\"area\":\"1\",\"file\":\"C:\\\\A1\\\\\",\"dialect\":\"counters [000], size/date DD-MM-YY, quoted "
                     "names\"}\n");
    t.put("c/a1/DESCRIPT.ION", "game.zip A game\r\n\"gone file.txt\" Gone\x04" "data\r\n");
    r = run_program({exe});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("1\tC:\\A1\\DESCRIPT.ION: gone file.txt\tnames a missing file\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("quoted names, DESCRIPT.ION\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("DESCRIPT.ION\ta file without an entry"), std::string::npos) << r.out;
}

// Areas on network mounts, found through the real path of the directory
// (C:\A2 is a link into the NFS export): each area's file system, and a
// note that writers elsewhere must take the lock where it reaches the
// server, as information; a mount whose locks stay on this machine is a
// finding.  A mountinfo that cannot be read is said once, and the run goes on.
TEST_F(Kcheck, AreasOnNetworkMounts) {
    t.put("srv/export/bbs/FILES.BBS", "");
    fs::create_directory_symlink(t.root / "srv/export/bbs", t.root / "c/a2");
    t.put("c/bbs/KESTREL.PRO", "FILEAREA 1 C:\\A1 Games\r\nFILEAREA 2 C:\\A2 Linked\r\nFN_PKUNZIP kunzip\r\n");
    std::string a1 = fs::canonical(t.root / "c/a1").string(), srv = fs::canonical(t.root / "srv").string();
    auto mountinfo = [&](const std::string& a1_options) {
        t.put("mountinfo", local_root + "41 22 0:45 / " + a1 + " rw,relatime shared:30 - nfs fs1:/export/games " +
                               a1_options + "\n" + "42 22 0:46 / " + srv + " rw,relatime shared:31 - nfs4 fs1:/ " +
                               "rw,vers=4.2,hard,proto=tcp,local_lock=none,addr=10.0.0.2\n");
    };
    const std::string elsewhere = "writers on other machines cannot be seen from here: each must hold the area's lock "
                                  "(klock) while it writes FILES.BBS",
                      stays = "nolock: a lock taken here does not reach the other machines, and their writers of "
                              "FILES.BBS cannot be seen from here";
    mountinfo("rw,vers=3,hard,nolock,proto=tcp,local_lock=all,addr=10.0.0.2");
    auto r = run_program({exe});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.out, "1\tC:\\A1\\\tfilesystem: nfs (nolock: locks stay on this machine)\n"
                     "2\tC:\\A2\\\tfilesystem: nfs4 (locks reach the server)\n"
                     "2\tC:\\A2\\\tnetwork: " + elsewhere + "\n"
                     "1\tC:\\A1\\\t" + stays + "\n");
    auto j = run_program({exe, "--json"});
    EXPECT_EQ(j.code, 1);
    std::vector<nlohmann::json> lines;
    for (size_t i = 0, e; (e = j.out.find('\n', i)) != std::string::npos; i = e + 1)
        lines.push_back(nlohmann::json::parse(j.out.substr(i, e - i), nullptr, false));
    ASSERT_EQ(lines.size(), 4u) << j.out;
    EXPECT_EQ(lines[0], nlohmann::json::parse(R"({"area": "1", "file": "C:\\A1\\",
        "filesystem": {"type": "nfs", "locks": "this machine only", "why": "nolock"}})"));
    EXPECT_EQ(lines[1], nlohmann::json::parse(R"({"area": "2", "file": "C:\\A2\\",
        "filesystem": {"type": "nfs4", "locks": "server"}})"));
    EXPECT_EQ(lines[2], (nlohmann::json{{"area", "2"}, {"file", "C:\\A2\\"}, {"network", elsewhere}}));
    EXPECT_EQ(lines[3], (nlohmann::json{{"area", "1"}, {"file", "C:\\A1\\"}, {"reason", stays}}));
    // Locks that reach the server are no finding.
    mountinfo("rw,vers=3,hard,proto=tcp,local_lock=none,addr=10.0.0.2");
    r = run_program({exe});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("1\tC:\\A1\\\tfilesystem: nfs (locks reach the server)\n"), std::string::npos) << r.out;
    // No mountinfo.
    fs::remove(t.root / "mountinfo");
    r = run_program({exe});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kcheck: " + mounts.path + ": No such file or directory: the areas' file systems are not told\n");
}

TEST_F(Kcheck, UsageAndProfileErrors) {
    const std::string usage = "Usage: kcheck [--json]\n  Checks the board of the KESTREL.PRO beside it; changes nothing.\n"
                              "       kcheck --areas HOSTDIR [--fidoconfig FILE]\n"
                              "  Prints a FILEAREA line for each directory at or below HOSTDIR with a FILES.BBS or DESCRIPT.ION.\n";
    auto r = run_program({exe, "--what"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, usage);
    r = run_program({exe, "--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, usage);
    r = run_program({exe, "--version"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "kcheck version 2.01\n");
    t.put("c/bbs/KESTREL.PRO", "NO_SUCH_KEYWORD 1\r\n");
    EXPECT_EQ(run_program({exe}).code, 2);
    // No profile: the way to one.
    fs::remove(t.root / "c/bbs/KESTREL.PRO");
    r = run_program({exe});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "Cannot open input file: C:\\BBS\\KESTREL.PRO\n");
    EXPECT_EQ(r.out, usage + "The model profile is " +
                         fs::canonical(fs::path(KESTREL_SRC_DIR) / "doc/KESTREL.PRO").string() +
                         "; copy it beside the program and edit it (README: Pointing it at a real board)\n");
}

// kcheck --areas: a FILEAREA line for each directory of a tree that holds
// a FILES.BBS or a DESCRIPT.ION (in any case), in path order; with a
// fidoconfig file its FileArea descriptions.  kcheck reads the lines back
// as the board's areas.
TEST(KcheckAreas, NestedTreeWithAndWithoutFidoconfig) {
    scratch_tree t;
    mounts_file mounts(t);
    std::string bbs = (t.root / "srv/bbs").string();
    setenv("KESTREL_DRIVES", ("C=" + bbs).c_str(), 1);
    t.put("srv/bbs/files/games/FILES.BBS", "");
    t.put("srv/bbs/files/games/old/files.bbs", "");
    t.put("srv/bbs/files/games-new/FILES.BBS", "");
    t.put("srv/bbs/files/Utils/DESCRIPT.ION", "");
    t.put("srv/bbs/files/pics/FILES.BBS", "");
    t.put("srv/bbs/files/empty/README.TXT", "no area");
    t.put("srv/bbs/files/empty/deeper/nodes/FILES.BBS", "");
    fs::create_directory_symlink(t.root / "srv/bbs/files/games", t.root / "srv/bbs/files/zlink");  // one directory, once
    const std::string kcheck = bin("kcheck");
    auto r = run_program({kcheck, "--areas", bbs + "/files"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "FILEAREA 1 C:\\FILES\\EMPTY\\DEEPER\\NODES nodes\n"
                     "FILEAREA 2 C:\\FILES\\GAMES games\n"
                     "FILEAREA 3 C:\\FILES\\GAMES\\OLD old\n"
                     "FILEAREA 4 C:\\FILES\\GAMES-NEW games-new\n"
                     "FILEAREA 5 C:\\FILES\\PICS pics\n"
                     "FILEAREA 6 C:\\FILES\\UTILS Utils\n");
    // The fidoconfig's descriptions: options in any order, the path as
    // written there (a trailing slash, through a link), an unquoted -d.
    t.put("srv/fido.cfg", "# FileArea NOTHING " + bbs + "/files/games -d \"A comment\"\n"
                          "FileArea GAMES " + bbs + "/files/games -p 2:5020/1 -d \"Games and puzzles\" -g A\r\n"
                          "filearea PICS " + bbs + "/files/pics/ -d \"Pictures\"\n"
                          "FileArea UTILS " + (t.root / "srv/bbs/files/zlink/../Utils").string() + " -d Utilities -p 2:5020/1\n"
                          "FileArea GONE /nowhere -d \"Not on the board\"\n"
                          "FileArea NODESC " + bbs + "/files/games/old -p 2:5020/1\n");
    r = run_program({kcheck, "--areas", bbs + "/files", "--fidoconfig", (t.root / "srv/fido.cfg").string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "FILEAREA 1 C:\\FILES\\EMPTY\\DEEPER\\NODES nodes\n"
                     "FILEAREA 2 C:\\FILES\\GAMES Games and puzzles\n"
                     "FILEAREA 3 C:\\FILES\\GAMES\\OLD old\n"
                     "FILEAREA 4 C:\\FILES\\GAMES-NEW games-new\n"
                     "FILEAREA 5 C:\\FILES\\PICS Pictures\n"
                     "FILEAREA 6 C:\\FILES\\UTILS Utilities\n");
    // Read back: a profile of these lines is the board, each area its directory.
    t.put("srv/bbs/kestrel/KESTREL.PRO", r.out);
    t.put("srv/bbs/kestrel/KESTREL.DOC", "");
    fs::create_symlink(kcheck, t.root / "srv/bbs/kestrel/kcheck");
    t.put("srv/bbs/files/games/old/NEW.TXT", "n");
    t.put("srv/bbs/files/Utils/LOST.TXT", "l");
    t.put("srv/bbs/files/Utils/DESCRIPT.ION", "LOST.TXT lost\r\n");
    auto k = run_program({(t.root / "srv/bbs/kestrel/kcheck").string()});
    std::string local;
    for (auto dir : {"1\tC:\\FILES\\EMPTY\\DEEPER\\NODES\\", "2\tC:\\FILES\\GAMES\\", "3\tC:\\FILES\\GAMES\\OLD\\",
                     "4\tC:\\FILES\\GAMES-NEW\\", "5\tC:\\FILES\\PICS\\", "6\tC:\\FILES\\UTILS\\"})
        local += dir + std::string("\tfilesystem: ext4 (local)\n");
    EXPECT_EQ(k.out, local + "6\tC:\\FILES\\UTILS\\\tdialect: DESCRIPT.ION\n"
                             "3\tNEW.TXT\ta file without an entry\n6\tLOST.TXT\ta file without an entry\n")
        << k.err;
    // What no line can name: a blank in the path, a case twin that the DOS
    // path does not reach (it reaches the upper-case one).  The rest is
    // printed all the same.
    t.put("srv/bbs/files/new files/FILES.BBS", "");
    t.put("srv/bbs/files/PICS/FILES.BBS", "");
    r = run_program({kcheck, "--areas", bbs + "/files"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("FILEAREA 5 C:\\FILES\\PICS PICS\nFILEAREA 6 C:\\FILES\\UTILS Utils\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("kcheck: " + bbs + "/files/new files: C:\\FILES\\NEW FILES cannot stand in a FILEAREA line"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("kcheck: " + bbs + "/files/pics: no DOS path leads to it"), std::string::npos) << r.err;
    // A tree off the drives, a fidoconfig that cannot be read, wrong command lines.
    EXPECT_EQ(run_program({kcheck, "--areas", t.root.string()}).code, 2);
    EXPECT_EQ(run_program({kcheck, "--areas", bbs, "--fidoconfig", bbs + "/none.cfg"}).code, 2);
    EXPECT_EQ(run_program({kcheck, "--fidoconfig", bbs + "/fido.cfg"}).code, 2);
    EXPECT_EQ(run_program({kcheck, "--areas", bbs, "--json"}).code, 2);
    EXPECT_EQ(run_program({kcheck, "--areas"}).code, 2);
}

// JSON lines hold every name as valid UTF-8 (other bytes read as code page
// 437), whatever bytes the host name has: Python's parser reads each line.
TEST(KcheckJson, HostNamesOfAnyBytes) {
    scratch_tree t;
    t.dir("c/bbs");
    fs::create_symlink(bin("kcheck"), t.root / "c/bbs/kcheck");
    setenv("KESTREL_DRIVES", ("C=" + (t.root / "c").string()).c_str(), 1);
    t.put("c/bbs/KESTREL.PRO", "FILEAREA 1 C:\\A1 Area\r\n");
    t.put("c/a1/FILES.BBS", "");
    t.put(std::string("c/a1/bad\xff\x1b\"\\ name"), "x");
    auto r = run_program({(t.root / "c/bbs/kcheck").string(), "--json"});
    EXPECT_EQ(r.code, 1) << r.err;
    t.put("lines.json", r.out);
    auto p = run_program({"/usr/bin/python3", "-c",
                          "import json, sys\nfor l in open(sys.argv[1], encoding='utf-8'): print(json.dumps(json.loads(l)))",
                          (t.root / "lines.json").string()});
    EXPECT_EQ(p.code, 0) << p.err << r.out;
    EXPECT_NE(p.out.find("{\"area\": \"1\", \"file\": \"bad\\u00a0\\u001b\\\"\\\\ name\", \"reason\": "
                         "\"a host name the listing hides (no DOS 8.3 name)\"}\n"),
              std::string::npos)
        << p.out;
}

}  // namespace
