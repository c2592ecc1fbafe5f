// FILES.BBS on a live board: other programs write it while we have it
// loaded, two of our processes work on one area, and uploaders put any
// bytes they like into it.
#include <gtest/gtest.h>

#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "listing/describe.h"
#include "listing/filesbbs_read.h"
#include "ops/desc_tools.h"
#include "ops/erase_move.h"
#include "ops/executor.h"
#include "platform/filesafe.h"
#include "ops/actions.h"
#include "shell/editor.h"
#include "shell_fixture.h"

namespace {

struct LiveBoard : shell_test {
    void append(const std::string& rel, const std::string& text) {
        std::ofstream(t.root / rel, std::ios::binary | std::ios::app) << text;
    }
};

// A line another program appends between our load and our rewrite survives
// every change the shell makes, in both files a move touches.
TEST_F(LiveBoard, OutsideLinesSurviveEveryChange) {
    struct {
        const char* what;
        std::function<void(LiveBoard&)> change;
        const char* ours;  // what our change left in C:\GAMES\FILES.BBS
    } cases[] = {
        {"erase",
         [](LiveBoard& b) {
             int err = 0;
             ASSERT_TRUE(erase_row(b.row_of("PUZZLE.ARJ"), "C:\\GAMES\\PUZZLE.ARJ", &err));
         },
         nullptr},
        {"edit",
         [](LiveBoard& b) {
             std::string text = "Edited meanwhile";
             set_description(b.row_of("GAME.ZIP"), text, SD_EDIT);
         },
         "GAME.ZIP     Edited meanwhile\r\n"},
        {"move out",
         [](LiveBoard& b) {
             cur_row = b.row_of("GAME.ZIP");
             con_script_keys({KEY_BIOS_DOWN, KEY_BIOS_ENTER});
             ASSERT_EQ(pick_destination(), 1);
             run_operation(act_move_highlighted, cur_row, false);
         },
         nullptr},
        {"inherit",
         [](LiveBoard&) { inherit_all(); },
         "README\r\n"},
    };
    for (auto& c : cases) {
        SetUp();
        in("GAMES");
        append("c/games/FILES.BBS", "UPLOAD.ZIP   Came in while we looked\r\n");
        append("c/pics/FILES.BBS", "UPPIC.GIF    Came in too\r\n");
        c.change(*this);
        std::string games = t.read("c/games/FILES.BBS"), pics = t.read("c/pics/FILES.BBS");
        EXPECT_NE(games.find("UPLOAD.ZIP   Came in while we looked\r\n"), std::string::npos) << c.what << "\n" << games;
        EXPECT_NE(pics.find("UPPIC.GIF    Came in too\r\n"), std::string::npos) << c.what << "\n" << pics;
        if (c.ours) {
            EXPECT_NE(games.find(c.ours), std::string::npos) << c.what << "\n" << games;
        }
        EXPECT_NE(games.find("GONE.ZIP     Missing\r\n"), std::string::npos) << c.what;
    }
    // The move's destination, and the area after the erase, in full.
    EXPECT_EQ(t.read("c/pics/FILES.BBS"), "SUNSET.GIF   A sunset\r\nUPPIC.GIF    Came in too\r\n");
}

// The sysop looks at the screen; the upload processor appends; the sysop
// erases a file from the shell.
TEST_F(LiveBoard, AppendWhileTheShellWaits) {
    in("GAMES");
    bool appended = false;
    con_script_on_read([&] {
        if (appended) return;
        appended = true;
        append("c/games/FILES.BBS", "NEWUP.ZIP    Uploaded during the session\r\n");
    });
    run({KEY_BIOS_DOWN, KEY_BIOS_DOWN, KEY_BIOS_DOWN, KEY_BIOS_DOWN, 'e', 'y'});
    EXPECT_EQ(filelist[row_of("PUZZLE.ARJ")].state, FL_MOVED);
    std::string games = t.read("c/games/FILES.BBS");
    EXPECT_EQ(games.find("PUZZLE"), std::string::npos) << games;
    EXPECT_NE(games.find("NEWUP.ZIP    Uploaded during the session\r\n"), std::string::npos) << games;
}

// The operator's lines under an entry go where the entry goes.
TEST_F(LiveBoard, CommentLinesMoveWithTheirEntry) {
    t.put("c/games/FILES.BBS", "GAME.ZIP     A game to play *\r\n -- by the author\r\n- second line\r\nPUZZLE.ARJ   A puzzle\r\n");
    in("GAMES");
    cur_row = row_of("GAME.ZIP");
    con_script_keys({KEY_BIOS_DOWN, KEY_BIOS_ENTER});
    ASSERT_EQ(pick_destination(), 1);
    run_operation(act_move_highlighted, cur_row, false);
    EXPECT_EQ(t.read("c/pics/FILES.BBS"), "GAME.ZIP     A game to play *\r\n -- by the author\r\n- second line\r\nSUNSET.GIF   A sunset\r\n");
    EXPECT_EQ(t.read("c/games/FILES.BBS"), "PUZZLE.ARJ   A puzzle\r\n");
}

// An appender that writes in the very moment before the rename: its line
// went into the file being replaced, and is read from there.
TEST_F(LiveBoard, AppendJustBeforeTheRename) {
    in("GAMES");
    static std::string path;
    path = (t.root / "c/games/FILES.BBS").string();
    dos_set_before_replace_hook([] {
        std::ofstream(path, std::ios::binary | std::ios::app) << "LATE.ZIP     At the last moment\r\n";
        dos_set_before_replace_hook(nullptr);
    });
    std::string text = "Ours";
    set_description(row_of("GAME.ZIP"), text, SD_PLAIN);
    dos_set_before_replace_hook(nullptr);
    EXPECT_EQ(t.read("c/games/FILES.BBS"),
              "GAME.ZIP     Ours\r\nGONE.ZIP     Missing\r\nLATE.ZIP     At the last moment\r\nPUZZLE.ARJ   A puzzle\r\n");
}

// Both changed one entry: ours wins, theirs is kept in FILES.BAK; what only
// they changed stays theirs.
TEST_F(LiveBoard, BothChangedOneEntry) {
    BACKUP_FILESBBS = false;
    // The other writer's texts below are whole: no need to wait for them to settle.
    filesbbs_settle_ms = 0;
    in("GAMES");
    t.put("c/games/FILES.BBS",
          "GAME.ZIP     Their text\r\nPUZZLE.ARJ   Their puzzle\r\nGONE.ZIP     Missing\r\nX.ZIP added\r\n");
    std::string text = "Our text";
    set_description(row_of("GAME.ZIP"), text, SD_PLAIN);
    EXPECT_EQ(t.read("c/games/FILES.BBS"),
              "GAME.ZIP     Our text\r\nGONE.ZIP     Missing\r\nPUZZLE.ARJ   Their puzzle\r\nX.ZIP        added\r\n");
    EXPECT_NE(t.read("c/games/FILES.BAK").find("GAME.ZIP     Their text"), std::string::npos);
    EXPECT_EQ(desc_of("PUZZLE.ARJ"), "Their puzzle");
    // They removed an entry that we then erase: nothing to bring back.
    t.put("c/games/FILES.BBS", "GAME.ZIP     Our text\r\nPUZZLE.ARJ   Their puzzle\r\n");
    bool own;
    desc_index = find_description(row_of("GAME.ZIP"), &own);
    filesbbs_delete_row();
    UPDATE_THIS_FILESBBS();
    EXPECT_EQ(t.read("c/games/FILES.BBS"), "PUZZLE.ARJ   Their puzzle\r\n");
    filesbbs_settle_ms = 1000;
}

// Two of our processes on one area, each changing its own entry at the same
// moment: both changes are there afterwards.
TEST_F(LiveBoard, TwoProcessesOnOneArea) {
    for (int round = 0; round < 10; ++round) {
        t.put("c/games/FILES.BBS", "GAME.ZIP     A game to play *\r\nPUZZLE.ARJ   A puzzle\r\nGONE.ZIP     Missing\r\n");
        int ready[2], go[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(go), 0);
        pid_t kids[2];
        const char* names[2] = {"GAME.ZIP", "PUZZLE.ARJ"};
        for (int k = 0; k < 2; ++k) {
            kids[k] = fork();
            if (kids[k] == 0) {
                in("GAMES");
                char c = 'r';
                if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(2);
                std::string text = std::string("Changed by process ") + char('A' + k);
                set_description(row_of(names[k]), text, SD_PLAIN);
                _exit(0);
            }
        }
        char c;
        for (int k = 0; k < 2; ++k) ASSERT_EQ(read(ready[0], &c, 1), 1);
        ASSERT_EQ(write(go[1], "gg", 2), 2);
        for (pid_t kid : kids) {
            int st;
            waitpid(kid, &st, 0);
            ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
        }
        for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
        std::string now = t.read("c/games/FILES.BBS");
        EXPECT_EQ(now, "GAME.ZIP     Changed by process A\r\nGONE.ZIP     Missing\r\nPUZZLE.ARJ   Changed by process B\r\n")
            << "round " << round;
    }
}

// The lines of a text as the listing's reader gives them, and as the
// reader of the duplicate finder and kdupes does (views into the text).
std::vector<std::string> lines_read(const std::string& text, bool views) {
    std::vector<std::string> out;
    filesbbs_cursor c = filesbbs_lines(text);
    std::string line, scratch;
    std::string_view view;
    while (views ? next_filesbbs_view(c, view, scratch) : next_filesbbs_line(c, line, nullptr))
        out.push_back(views ? std::string(view) : line);
    return out;
}

// What is read is what the file holds: Ctrl-Z inside the text, NUL bytes.
// Both line readers read the same lines.
TEST_F(LiveBoard, ReadingKeepsEveryByte) {
    struct {
        std::string file;
        std::vector<std::string> descs;  // of GAME.ZIP, then PUZZLE.ARJ
    } cases[] = {
        {"GAME.ZIP a\x1A" "b\r\nPUZZLE.ARJ after\r\n", {"a\x1A" "b", "after"}},
        {"GAME.ZIP a\r\n\x1A" "PUZZLE.ARJ after\r\n", {"a", "after"}},  // an old end mark, text appended after it
        {"GAME.ZIP a\x1A\r\n\x1A\r\nPUZZLE.ARJ after\r\n", {"a", "after"}},
        {"GAME.ZIP a\r\nPUZZLE.ARJ b\r\n\x1A", {"a", "b"}},
        {"GAME.ZIP a\r\nPUZZLE.ARJ b\x1A\x1A \r\n\x1A\r\n", {"a", "b"}},
        {std::string("GAME.ZIP a\0b c\r\nPUZZLE.ARJ d\r\n", 30), {"a b c", "d"}},
    };
    for (auto& c : cases) {
        t.put("c/games/FILES.BBS", c.file);
        in("GAMES");
        EXPECT_EQ(desc_of("GAME.ZIP"), c.descs[0]) << c.file;
        EXPECT_EQ(desc_of("PUZZLE.ARJ"), c.descs[1]) << c.file;
        EXPECT_EQ(lines_read(c.file, true), lines_read(c.file, false)) << c.file;
    }
    // The old end mark is the one byte a rewrite drops; no entry is written after one.
    t.put("c/games/FILES.BBS", "GAME.ZIP a\r\n\x1A" "PUZZLE.ARJ after\r\n -- its comment\x1A\r\n");
    in("GAMES");
    std::string text = "b";
    set_description(row_of("GAME.ZIP"), text, SD_PLAIN);
    EXPECT_EQ(t.read("c/games/FILES.BBS"), "GAME.ZIP     b\r\nPUZZLE.ARJ   after\r\n -- its comment\r\n");
}

// A FILES.BBS that is there but cannot be read ends the program and is
// never replaced.
TEST_F(LiveBoard, UnreadableFilesBbsIsFatal) {
    fs::remove(t.root / "c/games/FILES.BBS");
    t.dir("c/games/FILES.BBS");
    EXPECT_EXIT(
        {
            con_script_on_read([this] { fprintf(stderr, "%s", screen().c_str()); });
            con_script_keys({13});
            in("GAMES");
        },
        ::testing::ExitedWithCode(14), "Could not read C:.GAMES.FILES.BBS:.*Is a directory");
    EXPECT_TRUE(fs::is_directory(t.root / "c/games/FILES.BBS"));
    // Permission denied, as a user who may not read it.
    fs::remove(t.root / "c/games/FILES.BBS");
    t.put("c/games/FILES.BBS", "GAME.ZIP secret\r\n");
    fs::permissions(t.root / "c/games/FILES.BBS", fs::perms::none);
    fs::permissions(t.root, fs::perms::all);
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
            con_script_on_read([this] { fprintf(stderr, "%s", screen().c_str()); });
            con_script_keys({13});
            in("GAMES");
        },
        ::testing::ExitedWithCode(14), "Could not read C:.GAMES.FILES.BBS:.*Permission denied");
    fs::permissions(t.root / "c/games/FILES.BBS", fs::perms::owner_all);
    EXPECT_EQ(t.read("c/games/FILES.BBS"), "GAME.ZIP secret\r\n");
}

// The new FILES.BBS is the same file to the system: mode, owner and group,
// the link that stands for it; a read-only one is not replaced.
TEST_F(LiveBoard, ReplacementIsTheSameFile) {
    auto games = t.root / "c/games/FILES.BBS";
    fs::permissions(games, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(games.c_str(), 1234, 4321), 0);
    }
    in("GAMES");
    std::string text = "new";
    set_description(row_of("GAME.ZIP"), text, SD_PLAIN);
    struct stat st;
    ASSERT_EQ(stat(games.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 4321u);
    }
    // A link: it stays a link, and its target gets the new text.
    t.put("store/REAL.BBS", "GAME.ZIP     linked\r\n");
    fs::remove(games);
    fs::create_symlink("../../store/REAL.BBS", games);
    in("GAMES");
    text = "through the link";
    set_description(row_of("GAME.ZIP"), text, SD_PLAIN);
    EXPECT_TRUE(fs::is_symlink(games));
    EXPECT_EQ(t.read("store/REAL.BBS"), "GAME.ZIP     through the link\r\n");
    EXPECT_FALSE(fs::exists(t.root / "c/games/KESTREL$.TMP"));
    // Read-only (no owner write bit): the copy engine's message, nothing changed.
    fs::remove(games);
    t.put("c/games/FILES.BBS", "GAME.ZIP     read only\r\n");
    fs::permissions(games, fs::perms::owner_read | fs::perms::group_read);
    in("GAMES");
    EXPECT_EXIT(
        {
            con_script_on_read([this] { fprintf(stderr, "%s", screen().c_str()); });
            con_script_keys({13});
            std::string changed = "changed";
            set_description(row_of("GAME.ZIP"), changed, SD_PLAIN);
        },
        ::testing::ExitedWithCode(14), "Delete of destination file failed:.*C:.GAMES.FILES.BBS");
    EXPECT_EQ(t.read("c/games/FILES.BBS"), "GAME.ZIP     read only\r\n");
    EXPECT_FALSE(fs::exists(t.root / "c/games/KESTREL$.TMP"));
    // FILES.BAK as a link to another file: the link is replaced, the file it
    // pointed at is untouched.
    fs::permissions(games, fs::perms::owner_all);
    t.put("precious.txt", "keep me");
    fs::create_symlink(t.root / "precious.txt", t.root / "c/games/FILES.BAK");
    BACKUP_FILESBBS = true;
    in("GAMES");
    text = "with a backup";
    set_description(row_of("GAME.ZIP"), text, SD_PLAIN);
    EXPECT_EQ(t.read("precious.txt"), "keep me");
    EXPECT_FALSE(fs::is_symlink(t.root / "c/games/FILES.BAK"));
    EXPECT_EQ(t.read("c/games/FILES.BAK"), "GAME.ZIP     read only\r\n");
}

// A file whose name starts with "-" would get a line that reads back as a
// comment: no operation writes one.
TEST_F(LiveBoard, DashNamesGetNoEntry) {
    file("games/-DASH.ZIP", "d");
    in("GAMES");
    std::string before = t.read("c/games/FILES.BBS");
    inherit_all();
    EXPECT_EQ(t.read("c/games/FILES.BBS").find("-DASH"), std::string::npos);
    std::string shown;
    con_script_on_read([&] { shown = screen(); });
    con_script_keys({13});
    std::string text = "described";
    EXPECT_FALSE(set_description(row_of("-DASH.ZIP"), text, SD_PLAIN));
    EXPECT_NE(shown.find("-DASH.ZIP cannot be described in FILES.BBS"), std::string::npos);
    EXPECT_EQ(t.read("c/games/FILES.BBS").find("-DASH"), std::string::npos);
}

}  // namespace
