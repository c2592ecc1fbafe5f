// klock: a command run under an area's lock.  klock beside klock in
// separate processes, what the command gets and what klock gives back,
// and real batch runs of Kestrel beside commands klock holds the area for.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <regex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

#include "listing/filesbbs_write.h"
#include "platform/area_lock.h"
#include "platform/process.h"
#include "run_util.h"
#include "startup/startup.h"

namespace {

using steady = std::chrono::steady_clock;

double seconds_since(steady::time_point start) {
    return std::chrono::duration<double>(steady::now() - start).count();
}

// A program started in the background, its output and error stream into
// files of the tree.
struct started {
    pid_t pid = -1;
    std::string out_path, err_path;
    started(scratch_tree& t, const std::string& name, const std::vector<std::string>& argv)
        : out_path((t.root / (name + ".out")).string()), err_path((t.root / (name + ".err")).string()) {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> a;
        for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid, a[0], &fa, nullptr, a.data(), environ), 0) << argv[0];
        posix_spawn_file_actions_destroy(&fa);
    }
    int wait() {
        if (pid < 0) return -1;
        int st;
        waitpid(pid, &st, 0);
        pid = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    static std::string slurp(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string out() const { return slurp(out_path); }
    std::string err() const { return slurp(err_path); }
    ~started() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            wait();
        }
    }
};

// Waits until the area's FILES.LCK names process `pid` as its holder (its
// line is written once every lock is taken); the holder as a waiting
// program says it, empty when it never did.
std::string holder_once_held(const std::string& dir, pid_t pid) {
    for (int i = 0; i < 500; ++i) {
        std::string h = area_lock_holder(dir);
        if (h.find(" " + std::to_string(pid) + " klock since ") != std::string::npos) return h;
        usleep(10000);
    }
    return std::string();
}

std::string this_host() {
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    return host;
}

// The area's lock is free and FILES.LCK names nobody.
void expect_let_go(const std::string& dir, const std::string& what) {
    area_lock l;
    std::string why;
    EXPECT_EQ(area_lock_take(dir, 0, &l, nullptr, &why), AREA_LOCKED) << what << ": " << why;
    area_lock_release(&l);
    std::ifstream in(area_lock_path(dir), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "") << what;
}

// One klock holds the area while its command runs: a second waits for it
// and says after two seconds whom it waits for, one with -w 1 gives up
// naming the holder, and the commands run one after the other.
TEST(Klock, OneHolderAtATime) {
    scratch_tree t;
    std::string dir = t.dir("area").string(), log = (t.root / "order.log").string();
    std::string klock = bin("klock");
    started first(t, "first", {klock, dir, "/bin/sh", "-c", "echo first >> " + log + "; sleep 4; echo first done >> " + log});
    std::string holder = holder_once_held(dir, first.pid);
    ASSERT_NE(holder, "") << first.err();
    EXPECT_EQ(holder.rfind(this_host() + " " + std::to_string(first.pid) + " klock since ", 0), 0u) << holder;

    started second(t, "second", {klock, dir, "/bin/sh", "-c", "echo second >> " + log});
    auto start = steady::now();
    run_result bounded = run_program({klock, "-w", "1", dir, "/bin/sh", "-c", "echo never >> " + log});
    double waited = seconds_since(start);
    EXPECT_EQ(bounded.code, 75);
    EXPECT_EQ(bounded.err, "klock: FILES.LCK held by " + holder + "\n");
    EXPECT_GE(waited, 0.9);
    EXPECT_LT(waited, 2.0);

    EXPECT_EQ(second.wait(), 0);
    EXPECT_EQ(second.err(), "klock: waiting for " + dir + "/FILES.LCK, held by " + holder + "\n");
    EXPECT_EQ(first.wait(), 0);
    EXPECT_EQ(t.read("order.log"), "first\nfirst done\nsecond\n");
    expect_let_go(dir, "after both");
}

// What the command gets (its arguments without a shell, klock's standard
// input and output, none of the lock's descriptors) and what klock gives
// back: the command's code, 128 and the signal, 127 and 126 as shells give
// them, 2 for a wrong command line; the lock let go in every case.
TEST(Klock, CommandsAndTheirCodes) {
    scratch_tree t;
    fs::path area = t.dir("area");
    std::string dir = area.string(), klock = bin("klock");
    std::string plain = t.put("PLAIN.TXT", "not a program\n").string();
    std::string usage_line = "Usage: klock [-w SECONDS] PATH COMMAND [ARGS...]\n";
    struct {
        const char* what;
        std::vector<std::string> args;  // after klock
        int code;
        std::string err;  // the error stream, or its start when it ends with the usage
        std::function<void()> make = [] {};
    } cases[] = {
        {"a command's own code", {dir, "/bin/sh", "-c", "exit 3"}, 3, ""},
        {"a command that TERM ended", {dir, "/bin/sh", "-c", "kill -TERM $$"}, 143, ""},
        {"a name no directory of PATH holds", {dir, "no-such-command-here"}, 127,
         "klock: no-such-command-here: No such file or directory\n"},
        {"a path to nothing", {dir, dir + "/gone"}, 127, "klock: " + dir + "/gone: No such file or directory\n"},
        {"a file that cannot be run", {dir, plain}, 126, "klock: " + plain + ": Permission denied\n"},
        {"a directory as the command", {dir, dir}, 126, "klock: " + dir + ": Permission denied\n"},
        {"names with blanks and quotes reach it as they are", {dir, "/bin/sh", "-c", "test \"$1\" = \"a 'b' ;c\"", "sh", "a 'b' ;c"},
         0, ""},
        {"FILES.LCK a directory: the directory's lock alone",
         {dir, "true"},
         0,
         "klock: " + dir + "/FILES.LCK: Is a directory; the area is locked on this machine only\n",
         [&] { fs::create_directory(area / "FILES.LCK"); }},
        {"PATH a file", {plain, "true"}, 2, "klock: " + plain + ": Not a directory\n"},
        {"PATH nowhere", {dir + "/gone", "true"}, 2, "klock: " + dir + "/gone: No such file or directory\n"},
        {"no command", {dir}, 2, "klock: no COMMAND\n" + usage_line},
        {"nothing", {}, 2, "klock: no PATH and no COMMAND\n" + usage_line},
        {"a wait that is no number", {"-w", "soon", dir, "true"}, 2, "klock: -w takes a number of seconds, not soon\n" + usage_line},
        {"a negative wait", {"-w", "-1", dir, "true"}, 2, "klock: -w takes a number of seconds, not -1\n" + usage_line},
        {"an unknown option", {"-x", dir, "true"}, 2, "klock: unknown option -x\n" + usage_line},
        {"a free lock with -w 0", {"-w", "0", dir, "true"}, 0, ""},
    };
    for (auto& c : cases) {
        fs::remove_all(area);
        fs::create_directory(area);
        c.make();
        std::vector<std::string> argv = c.args;
        argv.insert(argv.begin(), klock);
        run_result r = run_program(argv);
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.err;
        // A wrong command line is said with the whole usage after it.
        bool usage = c.err.size() >= usage_line.size() && c.err.ends_with(usage_line);
        EXPECT_EQ(usage ? r.err.substr(0, c.err.size()) : r.err, c.err) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        if (fs::is_regular_file(area / "FILES.LCK")) expect_let_go(dir, c.what);
    }

    // The holder line the command finds in FILES.LCK names klock; PATH is
    // the area's FILES.LCK, named in any case.
    fs::remove_all(area);
    fs::create_directory(area);
    run_result r = run_program({klock, dir + "/Files.Lck", "cat", dir + "/FILES.LCK"});
    EXPECT_EQ(r.code, 0) << r.err;
    std::regex line("[^ ]+ [0-9]+ klock [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\n");
    EXPECT_TRUE(std::regex_match(r.out, line)) << r.out;
    EXPECT_EQ(r.out.substr(0, r.out.find(' ')), this_host()) << r.out;
    // Its standard input is klock's.
    std::string input = t.put("input.txt", "line one\nline two\n").string();
    r = run_program({klock, dir, "cat"}, input);
    EXPECT_EQ(r.out, "line one\nline two\n");
    // None of the lock's descriptors is open in it: neither FILES.LCK nor
    // the directory.
    r = run_program({klock, dir, "ls", "-l", "/proc/self/fd/"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.find("FILES.LCK"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("-> " + fs::canonical(area).string() + "\n"), std::string::npos) << r.out;
    // --help and --version.
    r = run_program({klock, "--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind(usage_line, 0), 0u) << r.out;
    r = run_program({klock, "--version"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "klock version 2.01\n");
}

// TERM sent to klock reaches the command, and klock holds the lock until
// the command has ended.
TEST(Klock, TermIsPassedOnAndTheLockHeldTillTheEnd) {
    scratch_tree t;
    std::string dir = t.dir("area").string(), log = (t.root / "ended.log").string();
    fs::path ready = t.root / "ready";
    started held(t, "held", {bin("klock"), dir, "/bin/sh", "-c",
                             "trap 'sleep 1; echo ended >> " + log + "; exit 7' TERM; touch " + ready.string() +
                                 "; while :; do sleep 0.05; done"});
    // Sent once the command is there to take it.
    for (int i = 0; i < 500 && !fs::exists(ready); ++i) usleep(10000);
    ASSERT_TRUE(fs::exists(ready)) << held.err();
    kill(held.pid, SIGTERM);
    // The command takes a second to end: meanwhile the area stays held.
    usleep(300000);
    area_lock l;
    std::string why;
    EXPECT_EQ(area_lock_take(dir, 0, &l, nullptr, &why), AREA_LOCK_BUSY);
    area_lock_release(&l);
    EXPECT_EQ(held.wait(), 7);
    EXPECT_EQ(t.read("ended.log"), "ended\n");
    expect_let_go(dir, "after TERM");
}

// A board for Kestrel's batch runs beside klock: C:\A1 with work for -E (a
// file without an entry, entries out of order), C:\A2 likewise.
struct KestrelBesideKlock : ::testing::Test {
    scratch_tree t;
    std::string exe, klock, a1;
    void SetUp() override {
        exe = board_home(t, "KESTREL2");
        klock = bin("klock");
        t.put("c/bbs/KESTREL.PRO", "FILEAREA 1 C:\\A1 Area one\r\nFILEAREA 2 C:\\A2 Area two\r\nBACKUP_FILESBBS 1\r\n");
        for (const char* a : {"a1", "a2"}) {
            t.put(std::string("c/") + a + "/OLD.TXT", "o");
            t.put(std::string("c/") + a + "/NEW.TXT", "n");
            t.put(std::string("c/") + a + "/ZED.TXT", "z");
            t.put_at_rest(std::string("c/") + a + "/FILES.BBS", "ZED.TXT      Last\r\nOLD.TXT      Old one\r\n");
        }
        a1 = (t.root / "c/a1").string();
    }
    // Entries of a FILES.BBS by their names (its first words), in order.
    std::vector<std::string> names(const std::string& area) {
        std::vector<std::string> out;
        std::istringstream in(t.read("c/" + area + "/FILES.BBS"));
        for (std::string l; std::getline(in, l);) out.push_back(l.substr(0, l.find_first_of(" \r")));
        return out;
    }
};

// The area is held by a command that appends a line a second after the
// run has read the area: the run waits, says whom for, and then writes its
// own work with that line kept.
TEST_F(KestrelBesideKlock, BatchRunWaitsAndKeepsTheHoldersLine) {
    started held(t, "held", {klock, a1, "/bin/sh", "-c",
                             "sleep 1; printf 'ADDED.ZIP    From the holder\\r\\n' >> " + a1 + "/FILES.BBS; sleep 2"});
    std::string holder = holder_once_held(a1, held.pid);
    ASSERT_NE(holder, "") << held.err();
    auto start = steady::now();
    run_result r = run_program({exe, "-E"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_GE(seconds_since(start), 2.0);  // it waited for the holder
    EXPECT_NE(r.err.find("Waiting for C:\\A1\\FILES.LCK, held by " + holder + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(held.wait(), 0);
    std::string text = t.read("c/a1/FILES.BBS");
    EXPECT_NE(text.find("ADDED.ZIP    From the holder\r\n"), std::string::npos) << text;
    auto n = names("a1");
    for (const char* name : {"NEW.TXT", "OLD.TXT", "ZED.TXT", "ADDED.ZIP"})
        EXPECT_EQ(std::count(n.begin(), n.end(), name), 1) << name << "\n" << text;
    EXPECT_LT(std::find(n.begin(), n.end(), "OLD.TXT"), std::find(n.begin(), n.end(), "ZED.TXT")) << text;
}

// Held past the run's bound, the area fails naming klock and keeps its
// file; the other area is done.  (The run is this test program's own, with
// the bound lowered from its 10 seconds.)
TEST_F(KestrelBesideKlock, AreaHeldPastTheBoundFailsNamingKlock) {
    started held(t, "held", {klock, a1, "sleep", "30"});
    std::string holder = holder_once_held(a1, held.pid);
    ASSERT_NE(holder, "") << held.err();
    std::string before = t.read("c/a1/FILES.BBS");
    std::string err_path = (t.root / "run.err").string();
    pid_t run = fork();
    if (run == 0) {
        int in = open("/dev/null", O_RDONLY), out = open("/dev/null", O_WRONLY),
            err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        proc_set_exit_hook(nullptr);
        filesbbs_lock_wait_ms = 500;
        std::string argv0 = exe, option = "-E";
        char* argv[] = {argv0.data(), option.data(), nullptr};
        int code = kestrel_main(2, argv);
        std::fflush(nullptr);
        _exit(code);
    }
    int st;
    waitpid(run, &st, 0);
    std::string err = t.read("run.err");
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 14) << err;
    EXPECT_NE(err.find("FILES.BBS is being written by another program:\nC:\\A1\\FILES.BBS\n(FILES.LCK held by " + holder +
                       ")\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(t.read("c/a1/FILES.BBS"), before);
    auto a2 = names("a2");
    EXPECT_EQ(std::count(a2.begin(), a2.end(), "NEW.TXT"), 1) << t.read("c/a2/FILES.BBS");
    kill(held.pid, SIGTERM);
    EXPECT_EQ(held.wait(), 128 + SIGTERM);
    expect_let_go(a1, "after the holder");
}

// An upload processor's appends, each wrapped in klock (the line handed to
// tee on its standard input: no shell), 40 of them at about 50 a second,
// while batch runs over the board follow one another (three at least, and
// until the last append is made): every line is there once at the end.
TEST_F(KestrelBesideKlock, WrappedAppendsBesideBatchRuns) {
    std::string listing = a1 + "/FILES.BBS", log = (t.root / "appended.log").string();
    pid_t appender = fork();
    if (appender == 0) {
        // Line i is due 20 ms after line i - 1: fifty a second, as far as
        // the lock lets them through.
        auto start = steady::now();
        for (int i = 0; i < 40; ++i) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * i));
            char line[64];
            std::snprintf(line, sizeof line, "K%04d.ZIP    Appended under klock\r\n", i);
            std::string input = (t.root / "line.txt").string();
            std::ofstream(input, std::ios::binary) << line;
            run_result r = run_program({klock, a1, "tee", "-a", listing}, input);
            if (r.code != 0) _exit(1);
            std::ofstream(log, std::ios::app) << std::string(line, 9) << "\n";
        }
        _exit(0);
    }
    int runs = 0, appender_status = -1;
    bool appending = true;
    while (appending || runs < 3) {
        run_result r = run_program({exe, "-E"});
        EXPECT_EQ(r.code, 0) << "run " << runs << ": " << r.err;
        ++runs;
        if (appending && waitpid(appender, &appender_status, WNOHANG) == appender) appending = false;
    }
    EXPECT_TRUE(WIFEXITED(appender_status) && WEXITSTATUS(appender_status) == 0);
    auto n = names("a1");
    std::ifstream in(log);
    int lines = 0;
    for (std::string name; std::getline(in, name); ++lines)
        EXPECT_EQ(std::count(n.begin(), n.end(), name), 1) << name << "\n" << t.read("c/a1/FILES.BBS");
    EXPECT_EQ(lines, 40);
    EXPECT_EQ(std::count(n.begin(), n.end(), "NEW.TXT"), 1);
    std::printf("appends under klock: %d, batch runs beside them: %d\n", lines, runs);
}

}  // namespace
