// Drive map, case-insensitive resolution and the 8.3 directory search.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/dosfs.h"
#include "test_util.h"

namespace {

std::vector<std::string> search(const std::string& pattern, uint8_t attrib) {
    std::vector<std::string> out;
    dos_find f{};
    for (int r = dos_findfirst(pattern, attrib, &f); r == 0; r = dos_findnext(&f)) out.push_back(f.name);
    dos_findclose(&f);
    return out;
}

// The names in c/files include ones the DOS search leaves out (a leading dot, spaces, over eight
// characters, a byte above 127, a device name) and two that differ only in case.
struct DosFs : ::testing::Test {
    scratch_tree t;
    void SetUp() override {
        t.put("c/files/ReadMe.txt", "hello");
        t.put("c/files/game.zip", "zip");
        t.put("c/files/NOEXT", "x");
        t.put("c/files/A1.TXT", "a");
        t.put("c/files/.hidden", "h");
        t.put("c/files/Long file name.txt", "l");
        t.put("c/files/toolongname.txt", "l");
        t.put("c/files/caf\xc3\xa9.txt", "u");
        t.put("c/files/nul.txt", "device name");
        t.put("c/files/dup.txt", "lower");
        t.put("c/files/DUP.TXT", "upper");
        t.dir("c/files/Sub");
        t.put("d/cd/disk.gif", "gif");
        t.drives("C=c;D=d", "c/files");
    }
};

TEST_F(DosFs, StartsOnTheDriveAndDirectoryOfTheHostWorkingDirectory) {
    // Drives count from 0 for A here, so C is 2, while dos_getcurdir counts from 1 and takes 0 as
    // the current drive, so D is 4.
    EXPECT_EQ(dos_get_drive(), 2);
    EXPECT_EQ(dos_getcurdir(0), "FILES");
    EXPECT_EQ(dos_getcurdir(4), "");  // D: starts at its root
    std::string full;
    ASSERT_TRUE(dos_fullpath("readme.txt", full));
    EXPECT_EQ(full, "C:\\FILES\\README.TXT");
    // Without a backslash after D: the path starts at D's own current directory, the root; the ..
    // then takes CD off again, and X need not exist.
    ASSERT_TRUE(dos_fullpath("D:CD\\..\\X", full));
    EXPECT_EQ(full, "D:\\X");
}

TEST_F(DosFs, OutsideEveryDriveStartsAtTheRootOfC) {
    scratch_tree other;
    fs::current_path(other.root);
    // The map is still set; only the working directory has moved outside it, and dos_init has to
    // run again to see that.
    dos_init();
    EXPECT_EQ(dos_get_drive(), 2);
    EXPECT_EQ(dos_getcurdir(0), "");
}

TEST_F(DosFs, UnsetMapMeansCIsTheHostRoot) {
    unsetenv("KESTREL_DRIVES");
    dos_init();
    std::string host;
    // C being the host's root, \TMP finds /tmp by ignoring case. Drive 3 below is D, which has no
    // mapping.
    ASSERT_TRUE(dos_to_host("C:\\TMP", host, true));
    EXPECT_EQ(host, "/tmp");
    EXPECT_FALSE(dos_drive_mapped(3));
}

TEST_F(DosFs, ResolvesCaseInsensitivelyAndCreatesUpperCaseNames) {
    std::string host;
    ASSERT_TRUE(dos_to_host("C:\\FILES\\README.TXT", host, true));
    EXPECT_EQ(host, (t.root / "c/files/ReadMe.txt").string());
    ASSERT_TRUE(dos_to_host("\\files\\sub", host, true));
    EXPECT_EQ(host, (t.root / "c/files/Sub").string());
    // An exact spelling wins over another of the same letters.
    ASSERT_TRUE(dos_to_host("DUP.TXT", host, true));
    EXPECT_EQ(host, (t.root / "c/files/DUP.TXT").string());
    // A new name is kept as written.
    ASSERT_TRUE(dos_to_host("C:\\FILES\\NEW.TXT", host, false));
    EXPECT_EQ(host, (t.root / "c/files/NEW.TXT").string());
    // The last argument asks for an existing file; with false only the directory must exist, so a
    // missing NEW.TXT passes above and fails here.
    EXPECT_FALSE(dos_to_host("C:\\FILES\\NEW.TXT", host, true));
    EXPECT_EQ(dos_errno, DOSERR_FILE_NOT_FOUND);
    // A missing directory fails even with false, and with path not found rather than file not
    // found.
    EXPECT_FALSE(dos_to_host("C:\\NOPE\\X.TXT", host, false));
    EXPECT_EQ(dos_errno, DOSERR_PATH_NOT_FOUND);
}

// The host's spelling of each component below the drive's root, for
// addresses that reach the file through a web server's view of the drive.
TEST_F(DosFs, ComponentsBelowTheDriveRootAsTheHostSpellsThem) {
    t.put("c/files/Sub/Deep Name#1.ZIP", "d");
    struct {
        std::string dos;
        bool found;
        std::vector<std::string> components;
        std::string host;  // below the tree
    } cases[] = {
        {"C:\\FILES\\README.TXT", true, {"files", "ReadMe.txt"}, "c/files/ReadMe.txt"},
        {"C:\\FILES\\SUB\\", true, {"files", "Sub"}, "c/files/Sub"},
        {"c:\\files\\sub\\deep name#1.zip", true, {"files", "Sub", "Deep Name#1.ZIP"}, "c/files/Sub/Deep Name#1.ZIP"},
        {"C:\\FILES\\DUP.TXT", true, {"files", "DUP.TXT"}, "c/files/DUP.TXT"},  // the exact spelling
        {"D:\\CD\\DISK.GIF", true, {"cd", "disk.gif"}, "d/cd/disk.gif"},
        {"C:\\", true, {}, "c"},
        {"C:\\FILES\\NEW.TXT", false, {}, ""},
        {"C:\\NOPE\\X.TXT", false, {}, ""},
        {"E:\\X", false, {}, ""},
    };
    for (auto& c : cases) {
        std::vector<std::string> components = {"left over"};
        std::string host;
        ASSERT_EQ(dos_host_components(c.dos, components, &host), c.found) << c.dos;
        if (!c.found) continue;
        EXPECT_EQ(components, c.components) << c.dos;
        EXPECT_EQ(host, (t.root / c.host).string()) << c.dos;
    }
    EXPECT_EQ(dos_host_spelling((t.root / "c/files").string(), "README.TXT"), "ReadMe.txt");
    EXPECT_EQ(dos_host_spelling((t.root / "c/files").string(), "NEW.TXT"), "NEW.TXT");
}

TEST_F(DosFs, UnmappedDriveFailsAsAMissingDrive) {
    std::string host;
    EXPECT_FALSE(dos_to_host("E:\\X", host, false));
    EXPECT_EQ(dos_errno, DOSERR_INVALID_DRIVE);
    dos_find f{};
    EXPECT_EQ(dos_findfirst("E:\\*.*", DA_DIREC, &f), -1);
    EXPECT_EQ(dos_errno, DOSERR_INVALID_DRIVE);
    EXPECT_EQ(dos_set_drive(4), -1);
    EXPECT_EQ(dos_chdir("E:\\"), -1);
}

TEST_F(DosFs, ChangesDirectoryPerDrive) {
    ASSERT_EQ(dos_chdir("SUB"), 0);
    EXPECT_EQ(dos_getcurdir(0), "FILES\\SUB");
    EXPECT_EQ(fs::current_path(), t.root / "c/files/Sub");
    ASSERT_EQ(dos_chdir("D:\\CD"), 0);   // another drive's directory; the current drive stays
    EXPECT_EQ(dos_get_drive(), 2);
    EXPECT_EQ(dos_getcurdir(4), "CD");
    // Switching to D picks up the directory set for it while C was current, and the host's working
    // directory follows.
    ASSERT_EQ(dos_set_drive(3), 0);
    EXPECT_EQ(fs::current_path(), t.root / "d/cd");
    EXPECT_EQ(dos_chdir("\\NOPE"), -1);
    EXPECT_EQ(dos_errno, DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(dos_chdir("C:\\FILES\\README.TXT"), -1);
}

TEST_F(DosFs, SearchReturnsOnlyDosNamesInUpperCase) {
    auto all = search("C:\\FILES\\*.*", DA_DIREC);
    // The dot entries come first and the rest in name order. dup.txt is missing because DUP.TXT
    // already takes that DOS name, and DA_DIREC brings in SUB and the dots.
    std::vector<std::string> want = {".", "..", "A1.TXT", "DUP.TXT", "GAME.ZIP", "NOEXT", "README.TXT", "SUB"};
    EXPECT_EQ(all, want);
    // The names left out can be listed.
    std::string unfit;
    ASSERT_TRUE(dos_unfit_names("C:\\FILES", unfit));
    for (const char* n : {".hidden", "Long file name.txt", "toolongname.txt", "caf\xc3\xa9.txt", "nul.txt", "dup.txt (same DOS name as DUP.TXT)"})
        EXPECT_NE(unfit.find(n), std::string::npos) << n;
}

TEST_F(DosFs, PatternsFollowDosRules) {
    struct {
        const char* pattern;
        std::vector<std::string> want;
    } cases[] = {
        {"*.*", {"A1.TXT", "DUP.TXT", "GAME.ZIP", "NOEXT", "README.TXT"}},
        {"*", {"NOEXT"}},
        {"*.TXT", {"A1.TXT", "DUP.TXT", "README.TXT"}},
        {"??.TXT", {"A1.TXT"}},
        {"A?.*", {"A1.TXT"}},
        {"*.", {"NOEXT"}},
        {"G*.Z?P", {"GAME.ZIP"}},
        {"readme.txt", {"README.TXT"}},
        {"NOEXT", {"NOEXT"}},
        {"X*.*", {}},
    };
    // With no attributes asked for, SUB and the dot entries stay out. The * pattern has no
    // extension part, so it finds only NOEXT, as *. does, while *.* also matches names without an
    // extension.
    for (auto& c : cases) EXPECT_EQ(search(std::string("C:\\FILES\\") + c.pattern, 0), c.want) << c.pattern;
    dos_find none{};
    EXPECT_EQ(dos_findfirst("C:\\FILES\\X*.*", 0, &none), -1);
    EXPECT_EQ(dos_errno, DOSERR_NO_MORE_FILES);
}

TEST_F(DosFs, DotEntriesOnlyBelowTheRoot) {
    EXPECT_EQ(search("C:\\FILES\\SUB\\*.*", DA_DIREC), (std::vector<std::string>{".", ".."}));
    auto root = search("C:\\*.*", DA_DIREC);
    EXPECT_EQ(std::count(root.begin(), root.end(), std::string("..")), 0);
    // The parent of the root does not exist; below it, it does.
    dos_find f{};
    // On the host, c does have a parent, the scratch tree's root; following .. there would leave
    // the drive.
    EXPECT_EQ(dos_findfirst("C:\\..\\*.*", DA_DIREC, &f), -1);
    EXPECT_EQ(dos_errno, DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(dos_findfirst("C:\\FILES\\..\\*.*", DA_DIREC, &f), 0);
    dos_findclose(&f);
}

TEST_F(DosFs, HiddenNamesNeedTheHiddenAttribute) {
    t.put("c/hid/.A", "x");  // does not fit 8.3 (no base name): never returned
    t.put("c/hid/B.TXT", "x");
    // DA_HIDDEN adds to the search and does not narrow it: the plain B.TXT is still returned.
    // Without DA_DIREC the dot entries are not.
    EXPECT_EQ(search("C:\\HID\\*.*", DA_HIDDEN), (std::vector<std::string>{"B.TXT"}));
}

TEST_F(DosFs, EntriesCarryAttributesDateTimeAndSize) {
    uint16_t d = dos_date_make(1996, 7, 14), tm = dos_time_make(13, 45, 58);
    ASSERT_EQ(dos_set_ftime("C:\\FILES\\GAME.ZIP", d, tm), 0);
    fs::permissions(t.root / "c/files/A1.TXT", fs::perms::owner_write, fs::perm_options::remove);
    dos_find f{};
    ASSERT_EQ(dos_findfirst("C:\\FILES\\GAME.ZIP", 0, &f), 0);
    EXPECT_EQ(f.wr_date, d);
    EXPECT_EQ(f.wr_time, tm);
    EXPECT_EQ(f.size, 3u);
    EXPECT_EQ(f.attrib & DA_DIREC, 0);
    ASSERT_EQ(dos_findfirst("C:\\FILES\\A1.TXT", 0, &f), 0);
    EXPECT_TRUE(f.attrib & DA_RDONLY);
    ASSERT_EQ(dos_findfirst("C:\\FILES\\S*.*", DA_DIREC, &f), 0);
    EXPECT_STREQ(f.name, "SUB");
    EXPECT_TRUE(f.attrib & DA_DIREC);
    EXPECT_EQ(search("C:\\FILES\\S*.*", 0), std::vector<std::string>{});  // directories need DA_DIREC
    dos_findclose(&f);
}

TEST_F(DosFs, RenameDeleteAndDirectories) {
    // An existing target is refused, so GAME.ZIP is still there for the steps below.
    EXPECT_EQ(dos_rename("C:\\FILES\\GAME.ZIP", "C:\\FILES\\A1.TXT"), -1);
    EXPECT_EQ(dos_errno, DOSERR_ACCESS_DENIED);
    EXPECT_EQ(dos_rename("C:\\FILES\\GAME.ZIP", "D:\\GAME.ZIP"), -1);
    EXPECT_EQ(dos_errno, DOSERR_NOT_SAME_DEVICE);
    ASSERT_EQ(dos_rename("C:\\FILES\\GAME.ZIP", "C:\\FILES\\SUB\\MOVED.ZIP"), 0);
    EXPECT_EQ(t.read("c/files/Sub/MOVED.ZIP"), "zip");
    // dos_replace does overwrite, and the old target's spelling stays: the host file is still
    // ReadMe.txt though the call wrote readme.txt.
    ASSERT_EQ(dos_replace("C:\\FILES\\SUB\\MOVED.ZIP", "C:\\FILES\\readme.txt"), 0);
    EXPECT_EQ(t.read("c/files/ReadMe.txt"), "zip");
    EXPECT_FALSE(dos_exists("C:\\FILES\\SUB\\MOVED.ZIP"));
    EXPECT_EQ(dos_remove("C:\\FILES\\README.TXT"), 0);
    EXPECT_EQ(dos_remove("C:\\FILES\\README.TXT"), -1);
    EXPECT_EQ(dos_errno, DOSERR_FILE_NOT_FOUND);
    EXPECT_EQ(dos_remove("C:\\FILES\\SUB"), -1);
    ASSERT_EQ(dos_mkdir("\\KESTR$$$"), 0);
    EXPECT_TRUE(fs::is_directory(t.root / "c/KESTR$$$"));
    EXPECT_EQ(dos_mkdir("\\kestr$$$"), -1);
    ASSERT_EQ(dos_rmdir("\\KESTR$$$"), 0);
    // FILES is also not empty, but being C's current directory is the reason reported.
    EXPECT_EQ(dos_rmdir("\\FILES"), -1);  // the current directory
    EXPECT_EQ(dos_errno, DOSERR_CURRENT_DIR);
}

TEST_F(DosFs, LookupSeesNamesMadeBehindItsBack) {
    std::string host;
    // This failed lookup must not be remembered: the file then appears through the host, without a
    // DOS call, and has to be found. After its removal the old answer must not be used either.
    ASSERT_FALSE(dos_to_host("C:\\FILES\\MIXED.TXT", host, true));
    t.put("c/files/MiXeD.txt", "m");
    ASSERT_TRUE(dos_to_host("C:\\FILES\\MIXED.TXT", host, true));
    EXPECT_EQ(fs::path(host).filename(), "MiXeD.txt");
    fs::remove(t.root / "c/files/MiXeD.txt");
    EXPECT_FALSE(dos_to_host("C:\\FILES\\MIXED.TXT", host, true));
}

TEST_F(DosFs, DiskSpaceOfAMappedDrive) {
    uint64_t free_b = 0, total = 0;
    // Drives count from 1 here: 3 is C and 5 is the unmapped E.
    ASSERT_TRUE(dos_disk_space(3, &free_b, &total));
    EXPECT_GT(total, 0u);
    EXPECT_LE(free_b, total);
    EXPECT_FALSE(dos_disk_space(5, &free_b, &total));
}

// The four parts put together give the path again, so the directory keeps its last backslash and
// the extension its dot. A dot inside a directory, as in \A.B\C, starts no extension.
TEST(DosPath, SplitPath) {
    struct {
        const char *path, *drive, *dir, *name, *ext;
    } cases[] = {
        {"C:\\FILES\\A*.ZIP", "C:", "\\FILES\\", "A*", ".ZIP"},
        {"*.ZIP", "", "", "*", ".ZIP"},
        {"D:SUB\\X", "D:", "SUB\\", "X", ""},
        {"C:\\FILES\\README", "C:", "\\FILES\\", "README", ""},
        {"\\A.B\\C", "", "\\A.B\\", "C", ""},
        {"C:", "C:", "", "", ""},
    };
    for (auto& c : cases) {
        std::string d, di, n, e;
        dos_splitpath(c.path, &d, &di, &n, &e);
        EXPECT_EQ(d, c.drive) << c.path;
        EXPECT_EQ(di, c.dir) << c.path;
        EXPECT_EQ(n, c.name) << c.path;
        EXPECT_EQ(e, c.ext) << c.path;
    }
}

TEST(DosPath, DatesAndTimes) {
    uint16_t d = dos_date_make(2026, 12, 16), t = dos_time_make(23, 59, 59);
    int y, mo, da, h, mi, s;
    dos_date_split(d, &y, &mo, &da);
    dos_time_split(t, &h, &mi, &s);
    EXPECT_EQ(y, 2026);
    EXPECT_EQ(mo, 12);
    EXPECT_EQ(da, 16);
    EXPECT_EQ(h, 23);
    EXPECT_EQ(mi, 59);
    EXPECT_EQ(s, 58);  // two-second steps
    // Unix time 0 is in 1970, which a DOS date cannot hold because its years count from 1980.
    dos_from_unix(0, &d, &t);  // before 1980: the first DOS day
    dos_date_split(d, &y, &mo, &da);
    EXPECT_EQ(y, 1980);
}

}  // namespace
