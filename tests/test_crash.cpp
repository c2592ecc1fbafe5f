// Crash consistency: batch -E killed (SIGKILL, or SIGTERM) at random moments
// over a board of several areas, while other programs write each area's
// FILES.BBS: an upload processor that takes the directory's lock, as a board
// program of this machine that cooperates does, one that appends without any
// lock, a tick processor that keeps the file open across a batch, and
// another machine's program that takes FILES.LCK's record lock alone.
// After every kill each FILES.BBS is one whole version that the run writes
// (the old one, the one after inherit, the new one) plus every line the
// writers wrote; SIGTERM leaves no KESTREL$.TMP; the next run clears a
// leftover KESTREL$.TMP and finishes the work.
//
// KESTREL_CRASH_RUNS sets the number of kills (default 25, 8 in the
// sanitizer build, where each run takes several times as long;
// scripts/crash-test runs hundreds).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <csignal>
#include <random>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "platform/area_lock.h"
#include "run_util.h"

namespace {

struct Crash : ::testing::Test {
    scratch_tree t;
    fs::path board, work;
    std::string exe;
    std::vector<std::string> areas = {"A1", "A2", "A3", "A4"};

    void SetUp() override {
        board = t.dir("orig");
        for (size_t a = 0; a < areas.size(); ++a) {
            std::string listing = "--- " + areas[a] + " ---\r\n";
            for (int i = 0; i < 400; ++i) {
                char name[16];
                std::snprintf(name, sizeof name, "F%04d.%s", i, i % 3 == 0 ? "GIF" : "TXT");
                std::string content = i % 3 == 0 ? std::string("GIF87a\x40\x01\xC8\x00\x83", 11) + std::string(600, '\0')
                                                 : std::string("text");
                t.put("orig/" + areas[a] + "/" + name, content);
                if (i % 2 == 0) listing += std::string(name) + "   Description " + std::to_string(i) + "\r\n";
            }
            t.put("orig/" + areas[a] + "/FILES.BBS", listing);
        }
        std::string pro = "BACKUP_FILESBBS 0\r\nRELATIVE_PATH C:\\\r\n";
        for (auto& a : areas) pro += "FILEAREA " + a + " " + a + " Area " + a + "\r\n";
        t.put("orig/KESTREL.PRO", pro);
        exe = bin("KESTREL2");
    }
    void fresh_copy() {
        work = t.root / "work";
        fs::remove_all(work);
        fs::copy(board, work, fs::copy_options::recursive);
        fs::create_symlink(exe, work / "KESTREL2");
        setenv("KESTREL_DRIVES", ("C=" + work.string()).c_str(), 1);
    }
    pid_t start(const char* option = "-E", const char* second = nullptr) {
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(work.c_str()) != 0) _exit(126);
            int in = open((t.root / "yes.txt").c_str(), O_RDONLY), out = open("/dev/null", O_WRONLY);
            int err = open((t.root / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            execl((work / "KESTREL2").c_str(), "KESTREL2", option, second, (char*)nullptr);
            _exit(127);
        }
        return pid;
    }
    int finish(pid_t pid) {
        int st;
        waitpid(pid, &st, 0);
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    std::string listing(const std::string& a) {
        std::ifstream in(work / a / "FILES.BBS", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The other writers, each logging the lines it finished: an upload
    // processor that appends to A1's FILES.BBS under the directory's lock,
    // one that appends to A2's without any lock, a tick processor that
    // keeps A3's open across a batch of lines, and a program of another
    // machine that appends to A4's under FILES.LCK's record lock (the lock
    // that reaches a file server; the directory's flock does not).
    int next_upload = 0;
    enum writer_kind { LOCKED, UNLOCKED, TICK, RECORD_LOCKED };
    struct writer_of {
        const char* area;
        char prefix;
        writer_kind kind;
    };
    const std::vector<writer_of> writers = {
        {"A1", 'U', LOCKED}, {"A2", 'V', UNLOCKED}, {"A3", 'T', TICK}, {"A4", 'R', RECORD_LOCKED}};
    std::vector<pid_t> start_writers() {
        std::vector<pid_t> pids;
        for (const writer_of& w : writers) pids.push_back(start_writer(w));
        return pids;
    }
    pid_t start_writer(const writer_of& w) {
        int first = next_upload;
        next_upload += 5000;
        pid_t pid = fork();
        if (pid == 0) {
            std::string file = (work / w.area / "FILES.BBS").string();
            std::string log_path = (t.root / (std::string("uploads-") + w.area + ".log")).string();
            int dir = open((work / w.area).c_str(), O_RDONLY | O_DIRECTORY);
            int lck = w.kind == RECORD_LOCKED ? open((work / w.area / "FILES.LCK").c_str(), O_RDWR | O_CREAT, 0664) : -1;
            // The whole of FILES.LCK, written (F_WRLCK) or let go (F_UNLCK).
            auto record_lock = [lck](short type) {
                struct flock fl {};
                fl.l_type = type;
                fl.l_whence = SEEK_SET;
                while (fcntl(lck, type == F_UNLCK ? F_OFD_SETLK : F_OFD_SETLKW, &fl) != 0)
                    if (errno != EINTR) _exit(1);
            };
            auto logged = [&](const char* line, int n) {
                int log = open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
                if (write(log, line, size_t(n) - 2) < 0 || write(log, "\n", 1) < 0) _exit(1);
                close(log);
            };
            for (int i = first;;) {
                if (w.kind == LOCKED) flock(dir, LOCK_EX);
                if (w.kind == RECORD_LOCKED) record_lock(F_WRLCK);
                int f = open(file.c_str(), O_WRONLY | O_APPEND);
                int batch = w.kind == TICK ? 10 : 1;
                for (int k = 0; k < batch; ++k, ++i) {
                    char line[64];
                    int n = std::snprintf(line, sizeof line, "%c%07d.TXT appended\r\n", w.prefix, i);
                    if (f >= 0 && write(f, line, size_t(n)) == n) logged(line, n);
                    if (w.kind == TICK) usleep(500);
                }
                if (f >= 0) close(f);
                if (w.kind == LOCKED) flock(dir, LOCK_UN);
                if (w.kind == RECORD_LOCKED) record_lock(F_UNLCK);
                usleep(w.kind == TICK ? 3000 : 300);
            }
        }
        return pid;
    }
    void stop(pid_t pid) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    // The area's text without the other writers' lines; fails when one of
    // them is missing.
    // Lines still in a KESTREL$.OLD that a kill left count as kept: the next
    // run merges them (`reachable` holds its text).
    std::string without_uploads(const std::string& text, const std::string& area, int run,
                                const std::string& reachable = std::string()) {
        char prefix = 0;
        for (const writer_of& w : writers)
            if (area == w.area) prefix = w.prefix;
        if (!prefix) return text;
        std::ifstream log(t.root / ("uploads-" + area + ".log"));
        std::string line;
        while (std::getline(log, line))
            if (text.find(line + "\r\n") == std::string::npos && reachable.find(line + "\r\n") == std::string::npos)
                ADD_FAILURE() << "run " << run << " lost " << line;
        std::string out;
        size_t i = 0;
        while (i < text.size()) {
            size_t e = text.find('\n', i);
            e = e == std::string::npos ? text.size() : e + 1;
            if (text[i] != prefix) out += text.substr(i, e - i);
            i = e;
        }
        return out;
    }
    // How many kills a round makes: KESTREL_CRASH_RUNS, else a third as many
    // in the sanitizer build, where each run takes several times as long.
    static int crash_runs(int plain) {
        if (const char* n = getenv("KESTREL_CRASH_RUNS")) return atoi(n);
#if defined(__SANITIZE_ADDRESS__)
        return plain / 3;
#else
        return plain;
#endif
    }
    void forget_uploads() {
        for (const writer_of& w : writers) fs::remove(t.root / (std::string("uploads-") + w.area + ".log"));
    }
};

TEST_F(Crash, KilledBatchRunsLeaveWholeFiles) {
    std::string yes;
    for (int i = 0; i < 50; ++i) yes += "y\n";
    t.put("yes.txt", yes);
    // The one version a run writes on the way: inherit rewrites FILES.BBS
    // itself before the picture sizes and the last rewrite.
    fresh_copy();
    std::map<std::string, std::string> old_text, mid_text, new_text;
    ASSERT_EQ(finish(start("-I", "-R")), 0);
    for (auto& a : areas) mid_text[a] = listing(a);
    // The whole run once: the new contents, and how long it takes.
    fresh_copy();
    for (auto& a : areas) old_text[a] = listing(a);
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(finish(start()), 0);
    long full_us = long(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
    for (auto& a : areas) {
        new_text[a] = listing(a);
        ASSERT_NE(new_text[a], old_text[a]);
    }
    // A second run over finished work: the one-blank descriptions that
    // inherit gives come back from FILES.BBS as empty ones.
    std::map<std::string, std::string> again_text;
    ASSERT_EQ(finish(start()), 0);
    for (auto& a : areas) again_text[a] = listing(a);
    // A run killed between inherit's rewrite and the last one leaves the
    // middle version; the next run finishes the work from there.
    std::map<std::string, std::string> from_mid_text;
    fresh_copy();
    for (auto& a : areas) std::ofstream(work / a / "FILES.BBS", std::ios::binary) << mid_text[a];
    ASSERT_EQ(finish(start()), 0);
    for (auto& a : areas) from_mid_text[a] = listing(a);
    int runs = crash_runs(25);
    std::mt19937 rng(20261216);
    int killed_mid = 0, leftovers = 0;
    for (int run = 0; run < runs; ++run) {
        fresh_copy();
        forget_uploads();
        std::vector<pid_t> appenders = start_writers();
        pid_t pid = start();
        usleep(useconds_t(rng() % (unsigned long)(full_us + 1)));
        int sig = run % 2 ? SIGTERM : SIGKILL;
        kill(pid, sig);
        if (finish(pid) == 128 + sig) ++killed_mid;
        for (pid_t a : appenders) stop(a);
        for (auto& a : areas) {
            std::string now = listing(a);
            std::string old_link;
            if (fs::exists(work / a / "KESTREL$.OLD")) {
                std::ifstream in(work / a / "KESTREL$.OLD", std::ios::binary);
                std::stringstream ss;
                ss << in.rdbuf();
                old_link = ss.str();
            }
            now = without_uploads(now, a, run, old_link);
            ASSERT_TRUE(now == old_text[a] || now == mid_text[a] || now == new_text[a]) << "run " << run << " area " << a;
            if (fs::exists(work / a / "KESTREL$.TMP")) {
                ++leftovers;
                EXPECT_EQ(sig, SIGKILL) << "run " << run << ": SIGTERM left " << a << "\\KESTREL$.TMP";
            }
        }
        // The next run clears what was left and finishes the work.
        ASSERT_EQ(finish(start()), 0) << "run " << run << ": " << t.read("stderr.txt");
        for (auto& a : areas) {
            std::string now = listing(a);
            now = without_uploads(now, a, run);
            if (now != new_text[a] && now != again_text[a] && now != from_mid_text[a]) {
                size_t i = 0;
                while (i < now.size() && i < new_text[a].size() && now[i] == new_text[a][i]) ++i;
                FAIL() << "run " << run << " area " << a << " differs at " << i << ": ["
                       << now.substr(i > 40 ? i - 40 : 0, 120) << "] expected ["
                       << new_text[a].substr(i > 40 ? i - 40 : 0, 120) << "]";
            }
            ASSERT_FALSE(fs::exists(work / a / "KESTREL$.TMP"));
            ASSERT_FALSE(fs::exists(work / a / "KESTREL$.OLD"));
        }
    }
    // Most kills must land while the run is working, or the test shows nothing.
    EXPECT_GT(killed_mid, runs / 2);
    RecordProperty("killed_mid_run", killed_mid);
    RecordProperty("leftover_tmp_files", leftovers);
    std::printf("crash runs: %d, killed mid-run: %d, leftover KESTREL$.TMP cleared: %d\n", runs, killed_mid, leftovers);
}

// Runs killed back to back, each while the last one's KESTREL$.OLD may still
// stand, beside the writers; between the runs a tosser replaces a file in
// A4 under the area's lock (its entry and the file go), where another
// machine's program appends under FILES.LCK's lock, which the tosser's
// lock keeps out (a tosser beside an appender that takes no lock would
// lose that one's lines itself).  When the writers stop, the next run
// leaves every appended line there once, and no removed entry back.
TEST_F(Crash, BackToBackKillsLoseNothingAndBringNothingBack) {
    std::string yes;
    for (int i = 0; i < 50; ++i) yes += "y\n";
    t.put("yes.txt", yes);
    fresh_copy();
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(finish(start()), 0);
    long full_us = long(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
    fresh_copy();
    forget_uploads();
    int runs = crash_runs(20);
    std::mt19937 rng(20261218);
    std::vector<pid_t> appenders = start_writers();
    std::vector<std::string> removed;
    int with_leftover = 0;
    int late = 0;
    // What a run killed just after its replacement leaves: the file it
    // replaced linked as KESTREL$.OLD with its note, and lines that came
    // into that file after the run had read it.
    auto plant_leftover = [&](const char* a) {
        fs::path dir = work / a;
        if (fs::exists(dir / "KESTREL$.OLD")) return;
        std::string text = listing(a);
        fs::create_hard_link(dir / "FILES.BBS", dir / "KESTREL$.OLD");
        struct stat st;
        ASSERT_EQ(stat((dir / "KESTREL$.OLD").c_str(), &st), 0);
        std::ofstream(dir / "KESTREL$.OLN") << st.st_dev << " " << st.st_ino << " " << text.size() << "\n";
        std::ofstream(dir / "NEW.TMP", std::ios::binary) << text;
        fs::rename(dir / "NEW.TMP", dir / "FILES.BBS");
        std::ofstream old(dir / "KESTREL$.OLD", std::ios::binary | std::ios::app);
        // A log of its own: the appender writes its log meanwhile.
        std::ofstream log(t.root / ("late-" + std::string(a) + ".log"), std::ios::app);
        for (int k = 0; k < 2; ++k, ++late) {
            char line[32];
            std::snprintf(line, sizeof line, "L%07d.TXT late", late);
            old << line << "\r\n";
            log << line << "\n";
        }
    };
    for (int run = 0; run < runs; ++run) {
        if (run % 2 == 0)
            for (const char* a : {"A2", "A3", "A4"}) plant_leftover(a);
        pid_t pid = start();
        usleep(useconds_t(rng() % (unsigned long)(full_us + 1)));
        kill(pid, SIGKILL);
        finish(pid);
        for (const char* a : {"A2", "A3", "A4"})
            if (fs::exists(work / a / "KESTREL$.OLD")) ++with_leftover;
        // The tosser, under the area's lock.
        char name[16];
        std::snprintf(name, sizeof name, "F%04d.TXT", (2 + 6 * run) % 400);
        area_lock tosser;
        std::string why;
        ASSERT_EQ(area_lock_take((work / "A4").string(), -1, &tosser, nullptr, &why), AREA_LOCKED) << why;
        std::string kept, text = listing("A4");
        for (size_t i = 0; i < text.size();) {
            size_t e = text.find('\n', i);
            e = e == std::string::npos ? text.size() : e + 1;
            if (text.compare(i, std::strlen(name), name) != 0) kept += text.substr(i, e - i);
            i = e;
        }
        std::ofstream(work / "A4" / "TOSSER.TMP", std::ios::binary) << kept;
        fs::remove(work / "A4" / name);
        // The tosser's own work takes a while: a line appended meanwhile by
        // a writer its lock did not keep out would go with the old file.
        usleep(2000);
        fs::rename(work / "A4" / "TOSSER.TMP", work / "A4" / "FILES.BBS");
        area_lock_release(&tosser);
        removed.push_back(name);
    }
    for (pid_t a : appenders) stop(a);
    // Each writer got its lines in, or the checks below show nothing of it.
    for (const writer_of& w : writers)
        EXPECT_NE(t.read(std::string("uploads-") + w.area + ".log"), "") << w.area << "'s writer wrote nothing";
    ASSERT_EQ(finish(start()), 0) << t.read("stderr.txt");
    for (const std::string& a : areas) {
        std::string text = listing(a);
        for (const char* kind : {"uploads-", "late-"}) {
            std::ifstream log(t.root / (kind + a + ".log"));
            std::string line;
            while (std::getline(log, line)) {
                size_t at = text.find(line + "\r\n");
                EXPECT_NE(at, std::string::npos) << a << " lost " << line;
                if (at != std::string::npos) {
                    EXPECT_EQ(text.find(line + "\r\n", at + 1), std::string::npos) << a << " doubled " << line;
                }
            }
        }
        for (const char* left : {"KESTREL$.OLD", "KESTREL$.OLN", "KESTREL$.TMP"})
            EXPECT_FALSE(fs::exists(work / a / left)) << a << " " << left;
    }
    std::string a4 = listing("A4");
    for (const std::string& n : removed) EXPECT_EQ(a4.find(n), std::string::npos) << n << " came back";
    std::printf("back-to-back kills: %d, leftovers met: %d\n", runs, with_leftover);
}

}  // namespace
