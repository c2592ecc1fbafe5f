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
#include "ops/actions.h"
#include "kcmd/cmdsplit.h"
#include "core/copymove.h"
#include "shell_fixture.h"

#include <map>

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

// Every file of the scratch tree with its contents, links as links.
std::map<std::string, std::string> tree_of(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(e.path(), root).string();
        if (e.is_symlink()) out[rel] = "-> " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            out[rel] = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        } else out[rel] = "<dir>";
    }
    return out;
}

// FILES.BBS names that are no DOS file names, through every operation that
// takes a name: nothing runs, nothing changes anywhere.
TEST_F(Hostile, NamesThatAreNoDosNames) {
    const std::vector<std::string> names = {"AUX.TXT", "NUL", "com7.zip", ".", "..", "ABCDEFGHI.ZI", "README.FIRST",
                                            "X.Y.ZIP", "A;B.ZIP"};
    // A first word with a character no DOS name may hold is a comment line:
    // no row at all.
    const std::vector<std::string> comments = {">FILES.BBS", ">\\PWN.ARJ", "..\\X",  "A|B.ZIP", "A\"B.GIF",
                                               "A<B.JPG",    "\x01" "CTL.ZIP", "C:X.ZIP", "A*.GIF",  "A?.JPG",
                                               "A/B.ZIP"};
    std::string bbs;
    for (auto& n : names) bbs += n + " hostile entry\r\n";
    for (auto& n : comments) bbs += n + " hostile line\r\n";
    t.put("c/arc/FILES.BBS", bbs);
    file("arc/README", "r");
    file("arc/ABCDEFGH", "8");
    t.put("c/X", "one level up");
    t.put("c/PWN.ARJ", "outside the area");
    t.put("c/arc/aux.txt", "a host file the listing hides");
    t.put("c/arc/nul", "another");
    std::string log = (t.root / "ran.log").string();
    std::string recorder = script("recorder", "echo \"$@\" >> " + log);
    for (auto* s : {&EDITOR, &BROWSER, &PICVIEWER, &ARCHIVER, &GIF_TO_JPG, &JPG_TO_GIF, &GIF_COMPRESS, &FN_PKUNZIP,
                    &FN_ARJ, &FN_LHARC})
        *s = recorder;
    ARCHIVER_EXT = "ZIP ARJ";
    PICVIEWER_EXT = "GIF JPG";
    user_func_cmd[1] = recorder;
    in("ARC");
    auto before = tree_of(t.root);
    watch();
    for (auto& n : comments)
        for (int i = 0; i < num_filelist; ++i) EXPECT_NE(row_file_name(i).substr(0, 3), n.substr(0, 3)) << n;
    for (auto& n : names) {
        int row = -1;
        for (int i = 0; i < num_filelist && row < 0; ++i)
            if (filelist[i].state == FL_NOT_IN_DIR && row_file_name(i) == n) row = i;
        ASSERT_GE(row, 0) << n;
        EXPECT_EQ(filelist[row].state, FL_NOT_IN_DIR) << n;
        for (int code : {act_view, act_browse, act_erase_highlighted, act_file_id_highlighted,
                         act_picture_size_highlighted, act_gif_to_jpg_highlighted, act_jpg_to_gif_highlighted,
                         act_gif_to_both_highlighted, act_gif_compress_highlighted, act_auto_compress_highlighted}) {
            con_script_keys({13});
            run_operation(code, row, false);
        }
        con_script_keys({13});
        run_user_function(1, row);
        cur_area = 0;
        con_script_keys({KEY_BIOS_DOWN, KEY_BIOS_ENTER, 13});
        ASSERT_EQ(pick_destination(), 1);
        run_operation(act_move_highlighted, row, false);
        EXPECT_EQ(filelist[row].state, FL_NOT_IN_DIR) << n;
    }
    EXPECT_FALSE(fs::exists(log)) << t.read("ran.log");
    EXPECT_EQ(tree_of(t.root), before);
    // Said as what it is: there is no such file (nothing was run).
    EXPECT_NE(shown.find("C:\\ARC\\README.FIRST: no such file"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Error executing external command"), std::string::npos) << shown;
    // The same in a batch run of the real program.
    t.put("c/bbs/KESTREL.PRO", "FILEAREA 1 C:\\ARC Hostile\r\nFN_PKUNZIP " + recorder + "\r\nFN_ARJ " + recorder +
                                   "\r\nPICVIEWER_EXT GIF JPG\r\n");
    fs::create_symlink(bin("KESTREL2"), t.root / "c/bbs/KESTREL2");
    before = tree_of(t.root);
    auto r = run_program({(t.root / "c/bbs/KESTREL2").string(), "-D", "-K", "-I", "C:\\ARC"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(fs::exists(log)) << t.read("ran.log");
    // One line for each such row, none of them a command's failure.
    EXPECT_NE(r.err.find("C:\\ARC\\README.FIRST: no such file, skipped\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Error executing"), std::string::npos) << r.err;
    size_t skipped = 0;
    for (size_t at = 0; (at = r.err.find(": no such file, skipped\n", at)) != std::string::npos; ++at) ++skipped;
    EXPECT_EQ(skipped, names.size()) << r.err;
    auto after = tree_of(t.root);
    // Only FILES.BBS may change (inherit describes README and ABCDEFGH); every
    // hostile line is still in it.
    std::string now = after["c/arc/FILES.BBS"];
    for (auto& n : names) EXPECT_NE(now.find(n), std::string::npos) << n;
    for (auto& n : comments) EXPECT_NE(now.find(n + " hostile line\r\n"), std::string::npos) << n;
    after.erase("c/arc/FILES.BBS");
    before.erase("c/arc/FILES.BBS");
    after.erase("c/arc/FILES.BAK");
    after.erase("c/arc/FILES.LCK");  // the area's lock, there from its first write on
    // And the history of the run, in the home.
    for (auto it = after.begin(); it != after.end();)
        it = it->first.rfind("c/bbs/HISTORY", 0) == 0 ? after.erase(it) : std::next(it);
    EXPECT_EQ(after, before);
}

// Unset templates refuse, naming the setting, instead of running the file.
TEST_F(Hostile, UnsetTemplatesRefuse) {
    file("games/GAME.GIF", "g");
    t.put("c/games/FILES.BBS", "GAME.GIF     a picture\r\n");
    in("GAMES");
    PICVIEWER_EXT = "GIF";
    user_func_cmd[2] = "";  // a label without a command
    watch();
    con_script_keys({13, 13, 13, 13});
    run_operation(act_view, row_of("GAME.GIF"), false);
    run_operation(act_view, row_of("README"), false);
    run_user_function(2, row_of("README"));
    run_user_function(3, row_of("README"));
    for (const char* setting : {"PICVIEWER", "EDITOR", "USER_FUNC_2", "USER_FUNC_3"})
        EXPECT_NE(shown.find(std::string(setting) + " is not set in KESTREL.PRO"), std::string::npos) << setting;
}

// DOS's read-only attribute: a file without its owner's write bit is not
// erased, replaced or touched, root or not.
TEST_F(Hostile, ReadOnlyFilesStay) {
    in("GAMES");
    auto puzzle = t.root / "c/games/PUZZLE.ARJ";
    fs::permissions(puzzle, fs::perms::owner_read);
    watch();
    con_script_keys({13});
    run_operation(act_erase_highlighted, row_of("PUZZLE.ARJ"), false);
    EXPECT_TRUE(fs::exists(puzzle));
    EXPECT_EQ(filelist[row_of("PUZZLE.ARJ")].state, FL_FILE);
    EXPECT_NE(shown.find("Error executing external command (RC=5):"), std::string::npos);
    EXPECT_NE(t.read("c/games/FILES.BBS").find("PUZZLE.ARJ"), std::string::npos);
    auto stamp = fs::last_write_time(puzzle);
    touch_file("C:\\GAMES\\PUZZLE.ARJ");
    EXPECT_EQ(fs::last_write_time(puzzle), stamp);
    // A move onto it.
    file("pics/GAME.ZIP", "old");
    fs::permissions(t.root / "c/pics/GAME.ZIP", fs::perms::owner_read);
    EXPECT_EXIT(
        {
            std::string from = "C:\\GAMES\\GAME.ZIP";
            std::string to = "C:\\PICS\\GAME.ZIP";
            con_script_on_read([this] { fprintf(stderr, "%s", screen().c_str()); });
            con_script_keys({'y', 13});
            copy_move_file(from, to, CM_MOVE_ASK);
        },
        ::testing::ExitedWithCode(14), "Delete of destination file failed:.*C:.PICS.GAME.ZIP");
    EXPECT_EQ(t.read("c/pics/GAME.ZIP"), "old");
    EXPECT_TRUE(fs::exists(t.root / "c/games/GAME.ZIP"));
    fs::permissions(puzzle, fs::perms::owner_all);
    fs::permissions(t.root / "c/pics/GAME.ZIP", fs::perms::owner_all);
}

// Values put into command lines stay one word.
TEST(CommandLines, SubstitutedValuesAreOneWord) {
    cur_dir = "C:\\FILES\\";
    struct {
        const char *tmpl, *full, *want;
    } cases[] = {
        {"VIEW", "C:\\FILES\\PIC.GIF", "VIEW C:\\FILES\\PIC.GIF"},
        {"VIEW", "C:\\FILES\\>OUT", "VIEW \"C:\\FILES\\>OUT\""},
        {"show $F", "C:\\FILES\\A B", "show \"A B\""},
        {"show $F", "C:\\FILES\\A\"B|C", "show \"A\"\"B|C\""},
        {"x $N.$E", "C:\\FILES\\<IN.ZIP", "x \"<IN\".ZIP"},
    };
    for (auto& c : cases) EXPECT_EQ(expand_command_template(c.tmpl, c.full, true), c.want) << c.full;
    // What the command processor makes of them: one word each, no redirection.
    for (auto& c : cases) {
        kcmd_line l = kcmd_split(expand_command_template("prog $P\\$F", c.full, true));
        EXPECT_EQ(l.words.size(), 2u) << c.full;
        EXPECT_TRUE(l.output.empty() && l.input.empty()) << c.full;
    }
}

TEST_F(Hostile, HugeAndBinaryFileIdDiz) {
    // A megabyte of fixed binary bytes (none of them 0x1A, which would end the text).
    FN_PKUNZIP = script("huge", "yes \"$(printf 'bin\\001\\377\\200ary')\" | head -c 1000000 > \"$2/FILE_ID.DIZ\"");
    file("arc/A.ZIP", "x");
    in("ARC");
    load_file_id(row_of("A.ZIP"));
    std::string d = desc_of("A.ZIP");
    EXPECT_EQ(d.size(), 242u);
    EXPECT_EQ(d.substr(0, 9), std::string("bin\377\200ary ", 9));  // the control byte 001 dropped
    EXPECT_EQ(d.substr(239), "...");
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
    EXPECT_EQ(desc_of("A.ZIP"), "diz");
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
            screen_to_stderr();
            bool own;
            desc_index = find_description(0, &own);
            filesbbs_delete_row();
            UPDATE_THIS_FILESBBS();
        },
        ::testing::ExitedWithCode(14), "Copy failed from:.*FILES.BBS.*FILES.BAK");
    EXPECT_EQ(t.read("c/games/FILES.BBS"), before);
    EXPECT_FALSE(fs::exists(t.root / "c/games/FILES.BAK"));  // the partial copy is gone
    EXPECT_FALSE(fs::exists(t.root / "c/games/KESTREL$.TMP"));
}

// A full disk while the index is written: the old index stays whole.
TEST_F(Hostile, FullDiskOnTheIndexLeavesTheOldOne) {
    load_current();
    out_dir = "C:\\";
    t.put("c/FILEIDEX.LST", "the old index\r\n");
    index_report r;
    index_open(r);
    dos_fault_disk_full_after(5);
    for (int i = 0; i < num_filelist; ++i) index_entry(r, i);
    EXPECT_FALSE(index_close(r));
    dos_fault_disk_full_after(-1);
    EXPECT_EQ(t.read("c/FILEIDEX.LST"), "the old index\r\n");
    EXPECT_FALSE(fs::exists(t.root / "c/FILEIDEX.$$$"));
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
    EXPECT_EQ(t.read("c/pics/FILES.BBS"), "SUNSET.GIF   A sunset\r\n");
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
            screen_to_stderr();
            swap_out();
        },
        ::testing::ExitedWithCode(14), "Error writing to swapper file");
    EXPECT_EQ(t.read("c/games/FILES.BBS"), before);
    // The half-written swap file does not outlive the program.
    for (auto& e : fs::directory_iterator(t.root / "c")) EXPECT_NE(e.path().extension(), ".SWP") << e.path();
}

}  // namespace
