// Copying and moving one file: every result, the messages that matter, and
// the caller's paths in upper case.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "listing_fixture.h"
#include "core/copymove.h"
#include "core/text.h"

namespace {

// These tests run copy_move_file over a scratch tree where C:\A\X.ZIP is c/a/X.ZIP under t.root,
// then check the result code and what is left on disk. On one drive a move is a rename; between
// drives it is a copy followed by removal of the source. Questions are answered from the scripted
// console, so keys and read hooks must be set before the call that asks.
struct CopyMove : board_test {
    // The paths are taken by value because copy_move_file rewrites its arguments; this lets the
    // tests pass literals and drop the changed copies.
    int cm(std::string from, std::string to, int mode) { return copy_move_file(from, to, mode); }
};

TEST_F(CopyMove, MovesRenameOnOneDriveAndCopyBetweenDrives) {
    file("a/X.ZIP", "data", 1990, 1, 2, 3, 4);
    t.dir("c/b");
    t.dir("d/b");
    EXPECT_EQ(cm("C:\\A\\X.ZIP", "C:\\B\\X.ZIP", CM_MOVE_ASK), CM_OK);
    EXPECT_FALSE(fs::exists(t.root / "c/a/X.ZIP"));
    dos_find f{};
    ASSERT_EQ(dos_stat("C:\\B\\X.ZIP", &f), 0);
    EXPECT_EQ(f.wr_date, dos_date_make(1990, 1, 2));  // a rename keeps the date
    // A copy between drives keeps the board's owner, group and mode.
    fs::path moving = t.root / "c/b/X.ZIP";
    // 0640 differs from the mode a new file usually gets, so finding it on D: shows that the mode
    // was carried over.
    ASSERT_EQ(chmod(moving.c_str(), 0640), 0);
    bool root = geteuid() == 0;
    // Only root may give a file to another owner, so ownership is set and checked only then.
    if (root) {
        ASSERT_EQ(chown(moving.c_str(), 1234, 4321), 0);
    }
    EXPECT_EQ(cm("c:\\b\\x.zip", "D:\\B\\X.ZIP", CM_MOVE_REPLACE), CM_OK);
    EXPECT_EQ(t.read("d/b/X.ZIP"), "data");
    struct stat st;
    ASSERT_EQ(stat((t.root / "d/b/X.ZIP").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 4321u);
    }
    EXPECT_FALSE(fs::exists(t.root / "c/b/X.ZIP"));
    ASSERT_EQ(dos_stat("D:\\B\\X.ZIP", &f), 0);
    EXPECT_NE(f.wr_date, dos_date_make(1990, 1, 2));  // a copy takes the time of the move
}

TEST_F(CopyMove, ExistingDestinations) {
    file("a/X.ZIP", "new");
    file("b/X.ZIP", "old");
    EXPECT_EQ(cm("C:\\A\\X.ZIP", "C:\\B\\X.ZIP", CM_COPY_KEEP), CM_EXISTS);
    EXPECT_EQ(cm("C:\\A\\X.ZIP", "C:\\B\\X.ZIP", CM_MOVE_KEEP), CM_EXISTS);
    EXPECT_EQ(t.read("c/b/X.ZIP"), "old");
    std::string shown;
    // The hook takes the screen at each key read, so shown holds the question as it stood while
    // the answer was awaited.
    con_script_on_read([&] { shown = screen(); });
    con_script_keys({'n'});
    EXPECT_EQ(cm("C:\\A\\X.ZIP", "C:\\B\\X.ZIP", CM_MOVE_ASK), CM_EXISTS);
    EXPECT_NE(shown.find("CAUTION - Destination file already exists:"), std::string::npos);
    EXPECT_NE(shown.find("C:\\B\\X.ZIP"), std::string::npos);
    EXPECT_NE(shown.find("Hit 'Y' to continue or 'N' to abort"), std::string::npos);
    EXPECT_EQ(t.read("c/a/X.ZIP"), "new");
    EXPECT_EQ(t.read("c/b/X.ZIP"), "old");
    con_script_keys({'y'});
    EXPECT_EQ(cm("C:\\A\\X.ZIP", "C:\\B\\X.ZIP", CM_MOVE_ASK), CM_OK);
    EXPECT_EQ(t.read("c/b/X.ZIP"), "new");
    EXPECT_FALSE(fs::exists(t.root / "c/a/X.ZIP"));
    file("a/Y.ZIP", "longer text");
    file("b/Y.ZIP", "short");
    EXPECT_EQ(cm("C:\\A\\Y.ZIP", "C:\\B\\Y.ZIP", CM_COPY_REPLACE), CM_OK);  // no question
    EXPECT_EQ(t.read("c/b/Y.ZIP"), "longer text");
    // The answer counts in either case: 'y' was accepted above, 'Y' here.
    con_script_keys({'Y'});
    file("b/Y.ZIP", "another");
    EXPECT_EQ(cm("C:\\A\\Y.ZIP", "C:\\B\\Y.ZIP", CM_COPY_ASK), CM_OK);
    EXPECT_EQ(t.read("c/b/Y.ZIP"), "longer text");
    EXPECT_EQ(t.read("c/a/Y.ZIP"), "longer text");
}

TEST_F(CopyMove, FailuresReturnTheirCodes) {
    file("a/X.ZIP", "x");
    EXPECT_EQ(cm("C:\\A\\NONE.ZIP", "C:\\B.ZIP", CM_COPY_REPLACE), CM_NO_SOURCE);
    EXPECT_EQ(cm("C:\\A\\X.ZIP", "C:\\NODIR\\X.ZIP", CM_COPY_REPLACE), CM_NO_DEST);
    // The fault hits the rename within C:, and the move reports it with the source still in place.
    dos_fault_next(DOS_FAULT_RENAME, DOSERR_ACCESS_DENIED);
    EXPECT_EQ(cm("C:\\A\\X.ZIP", "C:\\A\\Y.ZIP", CM_MOVE_REPLACE), CM_RENAME_FAILED);
    EXPECT_TRUE(fs::exists(t.root / "c/a/X.ZIP"));
    t.dir("d");
    // Here the copy to D: succeeds and only the removal of the source fails, so the file ends up
    // on both drives.
    dos_fault_next(DOS_FAULT_REMOVE, DOSERR_ACCESS_DENIED);
    EXPECT_EQ(cm("C:\\A\\X.ZIP", "D:\\X.ZIP", CM_MOVE_REPLACE), CM_SOURCE_KEPT);
    EXPECT_TRUE(fs::exists(t.root / "c/a/X.ZIP"));
    EXPECT_EQ(t.read("d/X.ZIP"), "x");
}

TEST_F(CopyMove, ItselfIsLeftAlone) {
    file("a/X.ZIP", "precious");
    // Replace mode must not apply when both paths name one file, since opening it for writing
    // could empty it before it is read. The second spelling differs by case here and by a ".."
    // step below.
    EXPECT_EQ(cm("C:\\A\\X.ZIP", "c:\\a\\x.zip", CM_COPY_REPLACE), CM_EXISTS);
    EXPECT_EQ(cm("C:\\A\\X.ZIP", "C:\\A\\..\\A\\X.ZIP", CM_MOVE_REPLACE), CM_EXISTS);
    EXPECT_EQ(t.read("c/a/X.ZIP"), "precious");
}

// An area's list, its backup and DESCRIPT.ION are never written over nor
// carried off, whatever the mode and the answer; the host's spelling of
// the name does not matter.
TEST_F(CopyMove, AreaFilesAreNeverReplacedOrTaken) {
    file("a/X.ZIP", "download");
    const char* lists[] = {"FILES.BBS", "files.bak", "Descript.Ion"};
    for (const char* name : lists) t.put(std::string("c/b/") + name, std::string("list ") + name);
    for (int mode : {CM_COPY_KEEP, CM_COPY_REPLACE, CM_COPY_ASK, CM_MOVE_KEEP, CM_MOVE_REPLACE, CM_MOVE_ASK}) {
        for (const char* name : lists) {
            SCOPED_TRACE(std::to_string(mode) + " " + name);
            std::string shown;
            // Screens are added up rather than overwritten, so the checks below cover both calls.
            con_script_on_read([&] { shown += screen(); });
            // One 'y' for each call, in case either asks; the loop below drains unused keys so
            // they cannot answer a question in the next round.
            con_script_keys({'y', 'y'});
            EXPECT_EQ(cm("C:\\A\\X.ZIP", std::string("C:\\B\\") + txt_upper(name), mode), CM_AREA_FILE);
            EXPECT_EQ(cm(std::string("C:\\B\\") + name, "C:\\A\\MOVED.ZIP", mode), CM_AREA_FILE);
            while (con_script_pending()) con_getkey();
            // No question may appear: the refusal has to come before the user could agree to a
            // replacement.
            EXPECT_EQ(shown.find("CAUTION"), std::string::npos);
            EXPECT_NE(shown.find("belongs to its area: no file is moved or copied onto it."), std::string::npos);
            EXPECT_EQ(t.read(std::string("c/b/") + name), std::string("list ") + name);
            EXPECT_EQ(t.read("c/a/X.ZIP"), "download");
            EXPECT_FALSE(fs::exists(t.root / "c/a/MOVED.ZIP"));
        }
    }
}

TEST_F(CopyMove, CallersSeeTheirPathsInUpperCase) {
    file("a/X.ZIP", "x");
    std::string from = "c:\\a\\x.zip", to = "c:\\a\\y.zip";
    // Called directly, not through cm, whose by-value parameters would hide the change to from and
    // to.
    EXPECT_EQ(copy_move_file(from, to, CM_COPY_KEEP), CM_OK);
    EXPECT_EQ(from, "C:\\A\\X.ZIP");
    EXPECT_EQ(to, "C:\\A\\Y.ZIP");
}

TEST_F(CopyMove, FatalCases) {
    file("a/X.ZIP", std::string(5000, 'x'));
    t.dir("d");
    // EXPECT_EXIT runs its statement in a child process and matches the child's stderr, so the
    // screen is sent there first. The dots in the pattern stand in for backslashes.
    EXPECT_EXIT((screen_to_stderr(), cm("A\\X.ZIP", "C:\\Y.ZIP", CM_COPY_REPLACE)), ::testing::ExitedWithCode(14),
                "full drive/path.*A.X.ZIP");
    EXPECT_EXIT((screen_to_stderr(), cm("C:\\A\\X.ZIP", "Y.ZIP", CM_COPY_REPLACE)), ::testing::ExitedWithCode(14),
                "full drive/path.*Y.ZIP");
    // A disk that fills during the copy: the partial copy goes, the source stays.
    EXPECT_EXIT(
        {
            dos_fault_disk_full_after(1000);
            con_script_on_read([this] { fprintf(stderr, "%s", screen().c_str()); });
            cm("C:\\A\\X.ZIP", "D:\\X.ZIP", CM_MOVE_REPLACE);
        },
        ::testing::ExitedWithCode(14), "Copy failed from:.*\n.*C:.A.X.ZIP.*\n.*to destination file:.*\n.*D:.X.ZIP");
    // The child's file changes outlast it, so the parent can check them here. With 5000 bytes to
    // copy and room for 1000, the failure came partway through.
    EXPECT_FALSE(fs::exists(t.root / "d/X.ZIP"));
    EXPECT_EQ(t.read("c/a/X.ZIP").size(), 5000u);
}

}  // namespace
