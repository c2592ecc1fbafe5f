// Hostile input and failing file systems: nothing crashes, hangs, writes
// outside the board or loses a line.
#include <gtest/gtest.h>

#include "batch/fileidex.h"
#include "listing/swap.h"
#include "ops/erase_move.h"
#include "ops/executor.h"
#include "ops/file_id.h"
#include "ops/picture.h"
#include "run_util.h"
#include "shell/actions.h"
#include "shell_fixture.h"

namespace {

struct Hostile : shell_test {
    void SetUp() override {
        shell_test::SetUp();
        setenv("COMSPEC", bin("kcmd").c_str(), 1);
    }
    void TearDown() override { unsetenv("COMSPEC"); }
    std::string shown;
    void watch() {
        con_script_on_read([this] {
            for (int r = 1; r <= 25; ++r) shown += row(r) + "\n";
        });
    }
};

TEST_F(Hostile, HugeAndBinaryFileIdDiz) {
    FN_PKUNZIP = script("huge", "head -c 1000000 /dev/urandom > \"$2/FILE_ID.DIZ\"");
    file("arc/A.ZIP", "x");
    in("ARC");
    load_file_id(row_of("A.ZIP"));
    std::string d = desc_of("A.ZIP");
    EXPECT_LE(d.size(), 242u);
    EXPECT_EQ(scratch_dirs(), 0);
    // The rewritten FILES.BBS reads back with the entry.
    in("ARC");
    EXPECT_NE(desc_of("A.ZIP"), "<none>");
}

TEST_F(Hostile, UnpackerThatLeavesOtherFiles) {
    FN_PKUNZIP = script("spill", "echo diz > \"$2/FILE_ID.DIZ\"; echo junk > \"$2/EVIL.EXE\"; "
                                 "mkdir \"$2/SUB\"; ln -s / \"$2/SUB/ROOT\"");
    file("arc/A.ZIP", "x");
    in("ARC");
    load_file_id(row_of("A.ZIP"));
    EXPECT_EQ(desc_of("A.ZIP"), "diz ");
    EXPECT_EQ(scratch_dirs(), 0);  // all of it gone, the link removed, not followed
    EXPECT_TRUE(fs::exists("/bin"));
    // A failing unpacker: the directory goes all the same.
    FN_PKUNZIP = script("fail", "echo junk > \"$2/EVIL.EXE\"; exit 3");
    watch();
    con_script_keys({13});
    load_file_id(row_of("A.ZIP"));
    EXPECT_NE(shown.find("Error executing external command (RC=3)"), std::string::npos);
    EXPECT_EQ(scratch_dirs(), 0);
}

TEST_F(Hostile, PictureHeadersThatLie) {
    std::string loop = "\xFF\xD8\xFF\xE0\x00\x10JFIF" + std::string(6, '\0');
    while (loop.size() < 5000) loop += std::string("\xFF\xFE\x00\x00", 4);  // zero-length segments
    t.put("c/LOOP.JPG", loop);
    EXPECT_EQ(picture_size_text("C:\\LOOP.JPG"), "");
    std::string huge = std::string("GIF89a\xFF\xFF\xFF\xFF\xF7", 11) + std::string(600, '\0');
    t.put("c/HUGE.GIF", huge);
    EXPECT_EQ(picture_size_text("C:\\HUGE.GIF"), "");
}

TEST_F(Hostile, EveryNameTheSearchCanReturn) {
    const std::string chars = "!#$%&'()-@^_`{}~0123456789";
    for (size_t i = 0; i < chars.size(); ++i) file("odd/N" + std::string(1, chars[i]) + "X.ZIP", "x");
    in("ODD");
    user_func_cmd[2] = "/bin/echo >>C:\\NAMES.TXT";
    int rows = 0;
    for (int r = 0; r < num_filelist; ++r) {
        if (filelist[r].state != FL_FILE) continue;
        run_user_function(2, r);
        ++rows;
    }
    EXPECT_EQ(rows, int(chars.size()));
    std::string names = t.read("c/NAMES.TXT");
    for (char c : chars) {
        std::string host = (t.root / "c/odd").string() + "/N" + std::string(1, c) + "X.ZIP\n";
        EXPECT_NE(names.find(host), std::string::npos) << c;
    }
    user_func_cmd[2].reset();
}

TEST_F(Hostile, UploadLogWithEndlessLines) {
    t.put("c/UL.LOG", std::string(100000, 'x') + "\r\n" + std::string(100000, 'y') + " GAME.ZIP\r\n");
    FN_UL_LOG = "C:\\UL.LOG";
    std::string entry;
    EXPECT_TRUE(find_upload_entry("GAME.ZIP", entry));
    EXPECT_LT(entry.size(), 200u);
}

TEST_F(Hostile, FullDiskOnTheBackupLeavesFilesBbs) {
    BACKUP_FILESBBS = true;
    std::string before = t.read("c/games/FILES.BBS");
    EXPECT_EXIT(
        {
            set_listing_dir("C:\\GAMES\\");
            bool ask = false;
            load_listing(ask);
            // The backup is taken at the first change, and fails.
            dos_fault_disk_full_after(10);
            con_script_keys({13});
            bool own;
            desc_index = find_description(0, &own);
            filesbbs_delete_row();
            UPDATE_THIS_FILESBBS(filesbbs_path, "", "");
        },
        ::testing::ExitedWithCode(14), "");
    EXPECT_EQ(t.read("c/games/FILES.BBS"), before);
    EXPECT_FALSE(fs::exists(t.root / "c/games/FILES.BAK"));  // the partial copy is gone
    EXPECT_FALSE(fs::exists(t.root / "c/games/KESTREL$.TMP"));
}

TEST_F(Hostile, FullDiskOnTheIndexIsNoCrash) {
    load_current();
    out_dir = "C:\\";
    index_report r;
    index_open(r);
    dos_fault_disk_full_after(5);
    for (int i = 0; i < num_filelist; ++i) index_entry(r, i);
    index_close(r);
    dos_fault_disk_full_after(-1);
    EXPECT_LE(t.read("c/FILEIDEX.LST").size(), 5u);
}

TEST_F(Hostile, FilesThatVanishBetweenScanAndOperation) {
    load_current();
    std::string before = t.read("c/games/FILES.BBS");
    fs::remove(t.root / "c/games/PUZZLE.ARJ");
    watch();
    con_script_keys({13});
    run_operation(act_erase_highlighted, row_of("PUZZLE.ARJ"), false);
    EXPECT_NE(shown.find("Error executing external command (RC=2):"), std::string::npos);
    EXPECT_EQ(filelist[row_of("PUZZLE.ARJ")].state, FL_FILE);
    EXPECT_EQ(t.read("c/games/FILES.BBS"), before);
    // A move of a vanished file: the copy engine's note, nothing changes.
    fs::remove(t.root / "c/games/GAME.ZIP");
    shown.clear();
    cur_row = row_of("GAME.ZIP");
    con_script_keys({KEY_BIOS_DOWN, KEY_BIOS_ENTER, 13});
    ASSERT_EQ(pick_destination(), 1);
    run_operation(act_move_highlighted, cur_row, false);
    EXPECT_NE(shown.find("The source file for the copy does not exist:"), std::string::npos);
    EXPECT_EQ(t.read("c/games/FILES.BBS"), before);
    EXPECT_EQ(t.read("c/pics/FILES.BBS"), "SUNSET.GIF   A sunset\n");
}

TEST_F(Hostile, FullDiskOnTheSwapFileIsFatalBeforeAnythingIsWritten) {
    help_path = "C:\\KESTREL.DOC";
    SWAP_MODE = SWAP_DISK;
    load_current();
    std::string before = t.read("c/games/FILES.BBS");
    EXPECT_EXIT(
        {
            dos_fault_disk_full_after(100);
            con_script_keys({13});
            swap_out();
        },
        ::testing::ExitedWithCode(14), "");
    EXPECT_EQ(t.read("c/games/FILES.BBS"), before);
}

}  // namespace
