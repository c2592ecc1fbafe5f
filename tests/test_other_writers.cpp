// FILES.BBS beside writers that never pause: appenders without a lock, a
// tick processor that keeps the file open, programs that rewrite it in
// place, another program's change of a name's case.  The real program runs
// beside real writer processes; nothing they wrote may be missing after it.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "ops/erase_move.h"
#include "ops/executor.h"
#include "ops/actions.h"
#include "run_util.h"
#include "shell_fixture.h"

namespace {

// Lines of a text, without their ends.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        out.push_back(l);
    }
    return out;
}

std::string first_word(const std::string& line) { return line.substr(0, line.find(' ')); }

struct OtherWriters : ::testing::Test {
    scratch_tree t;
    std::string exe;
    fs::path area;
    std::vector<std::string> own;  // the names the area starts with
    void SetUp() override {
        exe = board_home(t, "KESTREL2");
        t.put("c/bbs/KESTREL.PRO", "FILEAREA 1 C:\\A1 Area one\r\nFILEAREA 2 C:\\A2 Area two\r\nBACKUP_FILESBBS 1\r\n");
        area = t.dir("c/a1");
        t.dir("c/a2");
        // Entries in reverse order, so that -S has the whole file to write.
        // KESTREL_WRITER_ENTRIES makes the area larger (scripts/crash-test).
        int entries = getenv("KESTREL_WRITER_ENTRIES") ? atoi(getenv("KESTREL_WRITER_ENTRIES")) : 3000;
        std::string text;
        for (int i = entries; i-- > 0;) {
            char name[16];
            std::snprintf(name, sizeof name, "F%06d.ZIP", i);
            own.push_back(name);
            text += std::string(name) + "    Description number " + std::to_string(i) + "\r\n";
        }
        t.put("c/a1/FILES.BBS", text);
    }
    fs::path listing() const { return area / "FILES.BBS"; }
    // A writer in a process of its own; it logs each line it finished.
    template <typename F>
    pid_t writer(F body) {
        pid_t pid = fork();
        if (pid == 0) {
            body();
            _exit(0);
        }
        return pid;
    }
    void log_line(const std::string& line) {
        int log = open((t.root / "written.log").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
        std::string l = line.substr(0, line.find('\r')) + "\n";
        if (write(log, l.data(), l.size()) < 0) _exit(1);
        close(log);
    }
    // Every line the writers logged, and every entry of the area, is there.
    void expect_nothing_lost(const std::string& what) {
        std::string now = t.read("c/a1/FILES.BBS");
        std::set<std::string> have;
        for (auto& l : lines_of(now)) have.insert(first_word(l));
        for (auto& l : lines_of(t.read("written.log")))
            EXPECT_TRUE(have.count(first_word(l))) << what << " lost " << l;
        for (auto& n : own) EXPECT_TRUE(have.count(n)) << what << " lost " << n;
        EXPECT_FALSE(fs::exists(area / "KESTREL$.TMP")) << what;
        EXPECT_FALSE(fs::exists(area / "KESTREL$.OLD")) << what;
    }
};

// An appender without a lock at two rates, a tick processor that writes a
// batch through one open descriptor, a program that truncates the file and
// writes it back in pieces: each alongside a sort of the whole area.
TEST_F(OtherWriters, NoLineLostBesideASort) {
    std::string before = t.read("c/a1/FILES.BBS");
    // KESTREL_WRITER_RATE sets the faster appender's lines a second.
    int fast = getenv("KESTREL_WRITER_RATE") ? atoi(getenv("KESTREL_WRITER_RATE")) : 2000;
    auto appender = [this](int per_second) {
        return [this, per_second] {
            for (int i = 0;; ++i) {
                char line[64];
                int n = std::snprintf(line, sizeof line, "U%07d.TXT appended\r\n", i);
                int f = open(listing().c_str(), O_WRONLY | O_APPEND);
                bool ok = f >= 0 && write(f, line, size_t(n)) == n;
                if (f >= 0) close(f);
                if (ok) log_line(line);
                usleep(useconds_t(1000000 / per_second));
            }
        };
    };
    struct {
        const char* what;
        std::function<void()> body;
        bool runs_on;  // killed when the sort is done (else it ends by itself)
    } cases[] = {
        {"appender, 100 lines a second", appender(100), true},
        {"appender, fast", appender(fast), true},
        {"tick processor holding the file open",
         [this] {
             int f = open(listing().c_str(), O_WRONLY | O_APPEND);
             for (int i = 0; i < 200; ++i) {
                 char line[64];
                 int n = std::snprintf(line, sizeof line, "T%07d.TIC from the tick processor\r\n", i);
                 if (write(f, line, size_t(n)) == n) log_line(line);
                 usleep(3000);
             }
             close(f);
         },
         false},
        {"writer of each line in two pieces, holding the file open",
         [this] {
             int f = open(listing().c_str(), O_WRONLY | O_APPEND);
             for (int i = 0; i < 100; ++i) {
                 char line[64];
                 int n = std::snprintf(line, sizeof line, "H%07d.TXT written in two pieces\r\n", i);
                 bool ok = write(f, line, 5) == 5;
                 usleep(2000);
                 if (ok && write(f, line + 5, size_t(n - 5)) == n - 5) log_line(line);
                 usleep(1000);
             }
             close(f);
         },
         false},
        {"rewriter in place",
         [this, before] {
             // The file as the other program leaves it: two entries more.
             std::string text = "R0000001.ZIP rewritten in place\r\n" + before + "R0000002.ZIP also\r\n";
             int f = open(listing().c_str(), O_WRONLY | O_TRUNC);
             for (size_t at = 0; at < text.size(); at += text.size() / 4 + 1) {
                 std::string piece = text.substr(at, text.size() / 4 + 1);
                 if (write(f, piece.data(), piece.size()) < 0) _exit(1);
                 usleep(150000);
             }
             close(f);
             log_line("R0000001.ZIP");
             log_line("R0000002.ZIP");
         },
         false},
    };
    for (auto& c : cases) {
        t.put("c/a1/FILES.BBS", before);
        fs::remove(t.root / "written.log");
        fs::remove(area / "FILES.BAK");
        pid_t w = writer(c.body);
        usleep(20000);
        auto r = run_program({exe, "-S", "C:\\A1"});
        EXPECT_EQ(r.code, 0) << c.what << "\n" << r.err;
        if (c.runs_on) kill(w, SIGKILL);
        waitpid(w, nullptr, 0);
        expect_nothing_lost(c.what);
        // The backup is a whole text that stood on disk: it ends in a whole line.
        std::string bak = t.read("c/a1/FILES.BAK");
        EXPECT_GE(bak.size(), before.size() / 2) << c.what;
        EXPECT_EQ(bak.substr(bak.size() - 2), "\r\n") << c.what;
    }
}

// Files that Kestrel makes belong to the board: FILES.BAK takes FILES.BBS's
// mode and owner, a new FILES.BBS the directory's owner and group.
TEST_F(OtherWriters, FilesKestrelMakesBelongToTheBoard) {
    if (geteuid() != 0) GTEST_SKIP() << "needs another user (run as root)";
    ASSERT_EQ(chown(listing().c_str(), 1234, 4321), 0);
    ASSERT_EQ(chmod(listing().c_str(), 0600), 0);
    auto r = run_program({exe, "-S", "C:\\A1"});
    EXPECT_EQ(r.code, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat((area / "FILES.BAK").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 4321u);
    // An area of another owner gets its first FILES.BBS from an inherit.
    t.put("c/a2/NEW.ZIP", "n");
    ASSERT_EQ(chown((t.root / "c/a2").c_str(), 2345, 5432), 0);
    mode_t mask = umask(022);
    r = run_program({exe, "-I", "C:\\A2"});
    umask(mask);
    EXPECT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(stat((t.root / "c/a2/FILES.BBS").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_uid, 2345u);
    EXPECT_EQ(st.st_gid, 5432u);
}

// An allocation that fails while one area is read ends that area, not the
// run: the next area is still done, and the run ends with 14.
TEST_F(OtherWriters, OutOfMemoryFailsOneArea) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    {
        std::ofstream big(listing(), std::ios::binary);
        std::string line = "BIGNAME.ZIP  " + std::string(50, 'd') + "\r\n";
        std::string block;
        for (int i = 0; i < 4096; ++i) block += line;
        for (int i = 0; i < 300; ++i) big << block;  // about 80 MB
    }
    t.put("c/a2/B.ZIP", "b");
    t.put("c/a2/A.ZIP", "a");
    t.put("c/a2/FILES.BBS", "B.ZIP b\r\nA.ZIP a\r\n");
    pid_t pid = fork();
    if (pid == 0) {
        struct rlimit lim {200L << 20, 200L << 20};
        setrlimit(RLIMIT_AS, &lim);
        int null = open("/dev/null", O_RDWR), err = open((t.root / "err.txt").c_str(), O_WRONLY | O_CREAT, 0644);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err, 2);
        execl(exe.c_str(), exe.c_str(), "-S", "-R", (char*)nullptr);
        _exit(127);
    }
    int st;
    waitpid(pid, &st, 0);
    std::string err = t.read("err.txt");
    ASSERT_TRUE(WIFEXITED(st)) << err;
    EXPECT_EQ(WEXITSTATUS(st), 14) << err;
    EXPECT_NE(err.find("Machine storage exhausted reading C:\\A1\\FILES.BBS."), std::string::npos) << err;
    EXPECT_NE(err.find("1 area failed"), std::string::npos) << err;
    EXPECT_EQ(t.read("c/a2/FILES.BBS"), "A.ZIP        a\r\nB.ZIP        b\r\n");
    EXPECT_EQ(fs::file_size(listing()), 300u * 4096 * 65);
}

// Other programs at work in the middle of a run (while the unpacker runs):
// one changes the case of an entry's name, which stays one entry with the
// other program's spelling; one appends a line in two pieces, opening the
// file for each, the second after the run would have replaced the file,
// and the line stays one line; so does one whose first piece was there
// when the run read the file.
TEST_F(OtherWriters, OtherProgramsInTheMiddleOfARun) {
    std::string a2 = (t.root / "c/a2/FILES.BBS").string();
    struct {
        const char* what;
        std::string meanwhile;  // shell commands run by the unpacker
        std::string want;
        std::string before = "";  // the first piece, appended before the run
        const char* said = nullptr;  // on the log, and in the history
    } cases[] = {
        {"removed with its file by a tosser",
         "case \"$1\" in *GAME*) rm \"$1\"; sed -i '/^GAME.ZIP/d' " + a2 + ";; esac\n",
         "nodiz.zip    From the archive\r\n", "",
         "C:\\A2\\GAME.ZIP was removed by another program; your change was not kept"},
        {"case changed", "sed -i 's/^nodiz.zip/NODIZ.ZIP/' " + a2 + "\n",
         "GAME.ZIP     From the archive\r\nNODIZ.ZIP    From the archive\r\n"},
        {"line in two pieces",
         "case \"$1\" in *GAME*) printf 'LATE00' >> " + a2 + "; : > " + (t.root / "first-piece").string() + "; esac\n",
         "GAME.ZIP     From the archive\r\nLATE0001.ZIP in two pieces\r\nnodiz.zip    From the archive\r\n"},
        {"line in two pieces at the load", "",
         "GAME.ZIP     From the archive\r\nLATE0001.ZIP in two pieces\r\nnodiz.zip    From the archive\r\n", "LATE00"},
    };
    setenv("COMSPEC", bin("kcmd").c_str(), 1);
    for (auto& c : cases) {
        t.put("c/a2/NODIZ.ZIP", "n");
        t.put("c/a2/GAME.ZIP", "g");
        t.put("c/a2/FILES.BBS", "GAME.ZIP     A game\r\nnodiz.zip    lower case\r\n");
        auto unpacker = t.put("bin/unpack", "#!/bin/sh\necho 'From the archive' > \"$2/FILE_ID.DIZ\"\n" + c.meanwhile);
        fs::permissions(unpacker, fs::perms::owner_all);
        t.put("c/bbs/KESTREL.PRO", "FILEAREA 2 C:\\A2 Area two\r\nFN_PKUNZIP " + unpacker.string() + "\r\n");
        // The second piece, 0.4 s after the first.
        fs::remove(t.root / "first-piece");
        if (!c.before.empty()) {
            std::ofstream(a2, std::ios::binary | std::ios::app) << c.before;
            t.put("first-piece", "");
        }
        pid_t rest = writer([&] {
            while (!fs::exists(t.root / "first-piece")) usleep(1000);
            usleep(400000);
            std::ofstream(a2, std::ios::binary | std::ios::app) << "01.ZIP in two pieces\r\n";
        });
        auto r = run_program({exe, "-D", "C:\\A2"});
        EXPECT_EQ(r.code, 0) << c.what << "\n" << r.err;
        if (!fs::exists(t.root / "first-piece")) kill(rest, SIGKILL);
        waitpid(rest, nullptr, 0);
        EXPECT_EQ(t.read("c/a2/FILES.BBS"), c.want) << c.what;
        if (c.said) {
            EXPECT_NE(r.err.find(c.said), std::string::npos) << c.what << "\n" << r.err;
            // The change not made is in the run's record.
            std::string record;
            for (auto& run : fs::directory_iterator(t.root / "c/bbs/HISTORY")) record += t.read(fs::relative(run.path() / "RUN.TXT", t.root).string());
            EXPECT_NE(record.find("Dropped: C:\\A2\\FILES.BBS\n-GAME.ZIP     From the archive\r\n"), std::string::npos)
                << record;
        }
    }
    unsetenv("COMSPEC");
}

// A run killed after the replacement and before the old file's tail was
// taken left KESTREL$.OLD, and beside it a note of how much of that file it
// had read: the next write takes what the old file gained after that and
// the current file lacks, then removes both.  Without the note, every line
// the current file lacks is taken.  Other writers at work do not put it off.
TEST_F(OtherWriters, LeftoverOldFileIsMerged) {
    const std::string read_by_run = "A.ZIP        old text\r\nGONE.ZIP     removed by a tosser since\r\n";
    const std::string late = "LATE.ZIP     written at the last moment\r\n";
    struct {
        const char* what;
        std::string now;
        bool noted, busy;
        std::string want;
    } cases[] = {
        {"no note", "A.ZIP        new text\r\n", false, false,
         "A.ZIP        new text\r\nGONE.ZIP     removed by a tosser since\r\n" + late},
        {"noted", "A.ZIP        new text\r\n", true, false, "A.ZIP        new text\r\n" + late},
        {"no final line end", "A.ZIP        new text", true, false, "A.ZIP        new text\r\n" + late},
        {"late line taken already", "A.ZIP        new text\r\n" + late, true, false, "A.ZIP        new text\r\n" + late},
        {"an appender at work", "A.ZIP        new text\r\n", true, true, ""},
    };
    t.put("c/a2/A.ZIP", "a");
    t.put("c/a2/LATE.ZIP", "l");
    for (auto& c : cases) {
        t.put("c/a2/FILES.BBS", c.now);
        fs::remove(t.root / "c/a2/KESTREL$.OLN");
        t.put("c/a2/KESTREL$.OLD", read_by_run + late);
        if (c.noted) {
            struct stat st;
            ASSERT_EQ(stat((t.root / "c/a2/KESTREL$.OLD").c_str(), &st), 0);
            t.put("c/a2/KESTREL$.OLN", std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " +
                                           std::to_string(read_by_run.size()) + "\n");
        }
        pid_t appender = -1;
        if (c.busy) {
            fs::remove(t.root / "written.log");
            appender = writer([&] {
                for (int i = 0;; ++i) {
                    std::string line = "W" + std::to_string(100000 + i) + ".ZIP appended\r\n";
                    int f = open((t.root / "c/a2/FILES.BBS").c_str(), O_WRONLY | O_APPEND);
                    if (f >= 0 && write(f, line.data(), line.size()) == ssize_t(line.size())) log_line(line);
                    close(f);
                    usleep(200);
                }
            });
            usleep(100000);
        }
        auto r = run_program({exe, "-S", "C:\\A2"});
        if (appender > 0) {
            kill(appender, SIGKILL);
            waitpid(appender, nullptr, 0);
        }
        EXPECT_EQ(r.code, 0) << c.what << "\n" << r.err;
        std::string text = t.read("c/a2/FILES.BBS");
        if (c.busy) {
            std::multiset<std::string> names;
            for (const std::string& l : lines_of(text)) names.insert(first_word(l));
            for (const std::string& l : lines_of(t.read("written.log")))
                EXPECT_EQ(names.count(first_word(l)), 1u) << c.what << ": " << l;
            EXPECT_EQ(text.find("GONE.ZIP"), std::string::npos) << c.what;
            size_t at = text.find(late);
            EXPECT_TRUE(at != std::string::npos && text.find(late, at + 1) == std::string::npos) << c.what;
        } else {
            EXPECT_EQ(text, c.want) << c.what;
        }
        EXPECT_FALSE(fs::exists(t.root / "c/a2/KESTREL$.OLD")) << c.what;
        EXPECT_FALSE(fs::exists(t.root / "c/a2/KESTREL$.OLN")) << c.what;
        EXPECT_NE(r.err.find("KESTREL$.OLD left by an interrupted run"), std::string::npos) << c.what << r.err;
    }
}

// The shell beside other writers.
struct BusyBoard : shell_test {
    void TearDown() override {
        filesbbs_busy_wait_ms = 10000;
        filesbbs_settle_ms = 1000;
        filesbbs_failure_throws = false;
    }
    std::string games() { return t.read("c/games/FILES.BBS"); }
};

// A writer that keeps FILES.BBS open past the bound: the area fails, the
// file is exactly the other writer's; in the shell a window says so.
TEST_F(BusyBoard, WriterThatNeverLetsGo) {
    in("GAMES");
    filesbbs_busy_wait_ms = 300;
    int holder = open((t.root / "c/games/FILES.BBS").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(write(holder, "HELD.ZIP     theirs\r\n", 21), 21);
    std::string theirs = games();
    EXPECT_EXIT(
        {
            screen_to_stderr();
            std::string text = "ours";
            set_description(row_of("GAME.ZIP"), text, SD_PLAIN);
        },
        ::testing::ExitedWithCode(14), "FILES.BBS is being written by another program");
    EXPECT_EQ(games(), theirs);
    filesbbs_failure_throws = true;
    std::string shown;
    con_script_on_read([&] { shown = screen(); });
    con_script_keys({13});
    std::string text = "ours";
    EXPECT_THROW(set_description(row_of("GAME.ZIP"), text, SD_PLAIN), filesbbs_not_saved);
    EXPECT_NE(shown.find("FILES.BBS is being written by another program"), std::string::npos) << shown;
    EXPECT_NE(shown.find("The change was not saved"), std::string::npos) << shown;
    EXPECT_EQ(games(), theirs);
    close(holder);
    EXPECT_FALSE(fs::exists(t.root / "c/games/FILES.BAK"));
}

// A tosser that replaces a file (the old file and its line go, the new
// file's line is appended) or removes one while the area is loaded: its
// word stands for an entry whose file is gone, even one this program
// changed; a replaced file keeps one entry, the tosser's line unless this
// program changed it too (the list is written in name order).
TEST_F(BusyBoard, TossersReplaceAndRemoveFiles) {
    filesbbs_settle_ms = 0;
    struct {
        const char* what;
        std::string theirs;       // FILES.BBS as the tosser leaves it
        const char* file_gone;    // the file it removed, or none
        const char* file_new;     // the file it replaced, or none
        const char* ours;         // the entry this program changes to "ours"
        std::string want;
        bool said;
    } cases[] = {
        {"removed with its file", "GAME.ZIP     A game to play *\r\nGONE.ZIP     Missing\r\n", "PUZZLE.ARJ", nullptr,
         "PUZZLE.ARJ", "GAME.ZIP     A game to play *\r\nGONE.ZIP     Missing\r\n", true},
        {"removed, its file still there", "GAME.ZIP     A game to play *\r\nGONE.ZIP     Missing\r\n", nullptr, nullptr,
         "PUZZLE.ARJ", "GAME.ZIP     A game to play *\r\nGONE.ZIP     Missing\r\nPUZZLE.ARJ   ours\r\n", false},
        {"replaced, another entry changed",
         "PUZZLE.ARJ   A puzzle\r\nGONE.ZIP     Missing\r\nGAME.ZIP     A game, new edition\r\n", nullptr, "GAME.ZIP",
         "PUZZLE.ARJ", "GAME.ZIP     A game, new edition\r\nGONE.ZIP     Missing\r\nPUZZLE.ARJ   ours\r\n", false},
        {"replaced, the same entry changed",
         "PUZZLE.ARJ   A puzzle\r\nGONE.ZIP     Missing\r\nGAME.ZIP     A game, new edition\r\n", nullptr, "GAME.ZIP",
         "GAME.ZIP", "GAME.ZIP     ours\r\nGONE.ZIP     Missing\r\nPUZZLE.ARJ   A puzzle\r\n", false},
    };
    for (auto& c : cases) {
        SetUp();
        in("GAMES");
        if (c.file_gone) fs::remove(t.root / "c/games" / c.file_gone);
        if (c.file_new) {
            t.put("c/games/NEW.TMP", "the new edition");
            fs::rename(t.root / "c/games/NEW.TMP", t.root / "c/games" / c.file_new);
        }
        t.put("c/games/TOSSER.TMP", c.theirs);
        fs::rename(t.root / "c/games/TOSSER.TMP", t.root / "c/games/FILES.BBS");
        ::testing::internal::CaptureStderr();
        std::string d = "ours";
        set_description(row_of(c.ours), d, SD_PLAIN);
        std::string shown = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(games(), c.want) << c.what;
        std::string note = std::string("C:\\GAMES\\") + c.ours + " was removed by another program; your change was not kept";
        EXPECT_EQ(shown.find(note) != std::string::npos, c.said) << c.what << "\n" << shown;
    }
}

// A change made in place that removes more entries than it keeps, and that
// has settled: not taken; FILES.BBS and FILES.BAK are left alone.
TEST_F(BusyBoard, InPlaceChangeThatLosesManyEntries) {
    std::string text;
    for (int i = 0; i < 30; ++i) text += "E" + std::to_string(i) + ".ZIP  entry\r\n";
    t.put("c/games/FILES.BBS", text);
    BACKUP_FILESBBS = true;
    in("GAMES");
    filesbbs_settle_ms = 50;
    {
        std::ofstream cut(t.root / "c/games/FILES.BBS", std::ios::binary | std::ios::in | std::ios::trunc);
        cut << "E1.ZIP  entry\r\n";
    }
    EXPECT_EXIT(
        {
            screen_to_stderr();
            std::string d = "ours";
            set_description(row_of("GAME.ZIP"), d, SD_PLAIN);
        },
        ::testing::ExitedWithCode(14), "FILES.BBS is being written by another program");
    EXPECT_EQ(games(), "E1.ZIP  entry\r\n");
    EXPECT_FALSE(fs::exists(t.root / "c/games/FILES.BAK"));
    // The same loss in a complete file another tool renamed into place is
    // that tool's word: taken, and our change applied to it.
    t.put("c/games/FILES.BBS", text);
    in("GAMES");
    t.put("c/games/NEW.BBS", "E1.ZIP  entry\r\n");
    fs::rename(t.root / "c/games/NEW.BBS", t.root / "c/games/FILES.BBS");
    std::string d = "ours";
    set_description(row_of("GAME.ZIP"), d, SD_PLAIN);
    EXPECT_EQ(games(), "E1.ZIP       entry\r\nGAME.ZIP     ours\r\n");
}

// The backup after a clash holds the other writer's side: after the first
// backup of a session, and with BACKUP_FILESBBS off when an erase meets an
// entry another writer changed.
TEST_F(BusyBoard, ClashesLeaveTheOtherSideInTheBackup) {
    filesbbs_settle_ms = 0;
    struct {
        bool backup;
        std::function<void(BusyBoard&)> ours;
    } cases[] = {
        {true,
         [](BusyBoard& b) {
             std::string d = "ours";
             set_description(b.row_of("GAME.ZIP"), d, SD_PLAIN);
         }},
        {false,
         [](BusyBoard& b) {
             int err = 0;
             ASSERT_TRUE(erase_row(b.row_of("PUZZLE.ARJ"), "C:\\GAMES\\PUZZLE.ARJ", &err));
         }},
    };
    for (auto& c : cases) {
        SetUp();
        BACKUP_FILESBBS = c.backup;
        in("GAMES");
        // The session's first change takes the first backup.
        std::string d = "first change";
        set_description(row_of("README"), d, SD_PLAIN);
        t.put("c/games/FILES.BBS", "GAME.ZIP     their game\r\nGONE.ZIP     Missing\r\nPUZZLE.ARJ   their puzzle\r\n"
                                   "README       first change\r\n");
        c.ours(*this);
        EXPECT_NE(t.read("c/games/FILES.BAK").find("their"), std::string::npos) << c.backup;
    }
}

// FILES.BBS as an absolute link to a file elsewhere: the link stays, the
// file it names is replaced, with a line appended meanwhile kept.
TEST_F(BusyBoard, AbsoluteLinkStaysALink) {
    auto games = t.root / "c/games/FILES.BBS";
    t.put("store/REAL.BBS", "GAME.ZIP     linked\r\n");
    fs::remove(games);
    fs::create_symlink(t.root / "store/REAL.BBS", games);
    BACKUP_FILESBBS = true;
    in("GAMES");
    std::ofstream(t.root / "store/REAL.BBS", std::ios::binary | std::ios::app) << "ADDED.ZIP    meanwhile\r\n";
    std::string text = "through the link";
    set_description(row_of("GAME.ZIP"), text, SD_PLAIN);
    EXPECT_TRUE(fs::is_symlink(games));
    EXPECT_EQ(t.read("store/REAL.BBS"), "ADDED.ZIP    meanwhile\r\nGAME.ZIP     through the link\r\n");
    // The backup: the text that stood on disk just before the replacement.
    EXPECT_EQ(t.read("c/games/FILES.BAK"), "GAME.ZIP     linked\r\nADDED.ZIP    meanwhile\r\n");
    for (auto dir : {t.root / "store", t.root / "c/games"})
        for (const char* left : {"KESTREL$.OLD", "KESTREL$.TMP"}) EXPECT_FALSE(fs::exists(dir / left)) << dir << left;
}

// A move into an area whose FILES.BBS another program appends to: every
// appended line stays; into a read-only one: the file comes back.
TEST_F(BusyBoard, MovesIntoBusyAreas) {
    in("GAMES");
    std::string pics = (t.root / "c/pics/FILES.BBS").string();
    pid_t appender = fork();
    if (appender == 0) {
        for (int i = 0;; ++i) {
            char line[64];
            int n = std::snprintf(line, sizeof line, "P%06d.GIF appended\r\n", i);
            int f = open(pics.c_str(), O_WRONLY | O_APPEND);
            if (f >= 0 && write(f, line, size_t(n)) == n) {
                int log = open((t.root / "pics.log").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
                if (write(log, line, size_t(n)) < 0) _exit(1);
                close(log);
            }
            if (f >= 0) close(f);
            usleep(500);
        }
    }
    usleep(20000);
    cur_row = row_of("GAME.ZIP");
    con_script_keys({KEY_BIOS_DOWN, KEY_BIOS_ENTER});
    ASSERT_EQ(pick_destination(), 1);
    run_operation(act_move_highlighted, cur_row, false);
    usleep(20000);
    kill(appender, SIGKILL);
    waitpid(appender, nullptr, 0);
    std::string now = t.read("c/pics/FILES.BBS");
    EXPECT_NE(now.find("GAME.ZIP     A game to play *\r\n"), std::string::npos);
    for (auto& l : lines_of(t.read("pics.log"))) EXPECT_NE(now.find(l + "\r\n"), std::string::npos) << "lost " << l;
    EXPECT_TRUE(fs::exists(t.root / "c/pics/GAME.ZIP"));
    // A read-only destination: the file is moved back, its entry stays.
    fs::permissions(t.root / "c/pics/FILES.BBS", fs::perms::owner_read | fs::perms::group_read);
    std::string pics_before = t.read("c/pics/FILES.BBS");
    std::string shown;
    con_script_on_read([&] { shown += screen(); });
    con_script_keys({KEY_BIOS_ENTER, 13});  // the chooser starts on the area picked last
    cur_row = row_of("PUZZLE.ARJ");
    ASSERT_EQ(pick_destination(), 1);
    run_operation(act_move_highlighted, cur_row, false);
    EXPECT_TRUE(fs::exists(t.root / "c/games/PUZZLE.ARJ"));
    EXPECT_FALSE(fs::exists(t.root / "c/pics/PUZZLE.ARJ"));
    EXPECT_NE(games().find("PUZZLE.ARJ   A puzzle"), std::string::npos) << games();
    EXPECT_EQ(t.read("c/pics/FILES.BBS"), pics_before);
    EXPECT_NE(shown.find("PUZZLE.ARJ was not moved"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Delete of destination file failed"), std::string::npos) << shown;
    fs::permissions(t.root / "c/pics/FILES.BBS", fs::perms::owner_all);
}

}  // namespace
