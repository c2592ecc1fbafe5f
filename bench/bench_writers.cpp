// Benchmark of writing FILES.BBS beside another writer:
//   - sort_beside_appender: KESTREL2 -S over a shuffled FILES.BBS of 300,000
//     entries while a program that takes no lock appends a line to it at
//     the highest rate such programs reach (5,000 lines a second; set
//     BENCH_WRITER_RATE for another), beside the same -S with no other
//     writer.  Every line the appender wrote must be in the sorted file, and
//     the run must end with 0; the benchmark fails otherwise.
//
//   bench_writers <work directory> <KESTREL2>
//
// Prints "NAME ratio=R goal=G" lines (R = ours / baseline, the median of the rounds).
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_common.h"

namespace fs = std::filesystem;

namespace {

const int ENTRIES = 300000;

std::string shuffled_text() {
    std::vector<int> order(ENTRIES);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(11));
    std::string text;
    char line[96];
    for (int i : order) {
        int n = std::snprintf(line, sizeof line, "F%06d.ZIP Description of entry %d, some words\r\n", i, i * 7 % 1000);
        text.append(line, size_t(n));
    }
    return text;
}

// An appender that takes no lock: opens, appends one line, closes, at
// `per_second` lines a second; each line it finished goes to `log`.
pid_t start_appender(const fs::path& file, const fs::path& log, int per_second) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    int out = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_TRUNC, 0644);
    auto start = bench_clock::now();
    for (int i = 0;; ++i) {
        char line[64];
        int n = std::snprintf(line, sizeof line, "U%07d.TXT appended\r\n", i);
        int f = ::open(file.c_str(), O_WRONLY | O_APPEND);
        bool ok = f >= 0 && ::write(f, line, size_t(n)) == n;
        if (f >= 0) ::close(f);
        if (ok && ::write(out, line, size_t(n) - 2) < 0) _exit(1);
        if (ok && ::write(out, "\n", 1) < 0) _exit(1);
        // Paced by the clock, so that the rate holds on a busy machine.
        std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(i + 1) * 1000000 / per_second));
    }
}

// The appender's lines that the file lacks, and how many it wrote.
int lost_lines(const fs::path& file, const fs::path& log, int* written) {
    std::set<std::string> have;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) have.insert(line.substr(0, line.find(' ')));
    std::ifstream logged(log);
    int lost = 0;
    *written = 0;
    while (std::getline(logged, line)) {
        ++*written;
        if (!have.count(line.substr(0, line.find(' ')))) ++lost;
    }
    return lost;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_writers <work directory> <KESTREL2>\n");
        return 2;
    }
    fs::path root = fs::absolute(argv[1]), program = fs::absolute(argv[2]);
    int rate = getenv("BENCH_WRITER_RATE") ? atoi(getenv("BENCH_WRITER_RATE")) : 5000;
    if (rate <= 0) rate = 5000;
    fs::create_directories(root / "area");
    std::string text = shuffled_text();
    fs::path kestrel = bench_home(root / "home", program);
    fs::path listing = root / "area" / "FILES.BBS", log = root / "appended.log";
    std::string run = "cd " + quoted(root) + " && KESTREL_DRIVES='C=" + root.string() + "' " + quoted(kestrel) +
                      " -S 'C:\\AREA' < /dev/null > /dev/null";
    auto fresh = [&] {
        fs::remove(root / "area" / "FILES.BAK");
        std::ofstream(listing, std::ios::binary | std::ios::trunc) << text;
    };
    rounds beside;
    int appended = 0;
    double appending = 0;  // seconds the appender ran
    for (int i = 0; i < ROUNDS; ++i) {
        fresh();
        bench_drop_history(root / "home");
        shell_run alone = run_measured(run);
        fresh();
        pid_t writer = start_appender(listing, log, rate);
        usleep(20000);
        bench_drop_history(root / "home");
        shell_run ours = run_measured(run);
        usleep(20000);
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
        if (!alone.ok || !ours.ok) {
            std::fprintf(stderr, "sort_beside_appender: KESTREL2 -S failed%s\n", ours.ok ? " alone" : " beside the appender");
            return 1;
        }
        int written = 0, lost = lost_lines(listing, log, &written);
        if (lost) {
            std::fprintf(stderr, "sort_beside_appender: round %d lost %d of the %d appended lines\n", i + 1, lost, written);
            return 1;
        }
        appended += written;
        appending += ours.seconds + 0.04;
        beside.add(alone.seconds, ours.seconds);
    }
    print_ratio("sort_beside_appender", beside.ratio(), "2");
    std::fprintf(stderr,
                 "  -S of %d entries beside an appender %.3fs, alone %.3fs (medians); %d lines appended (%.0f a second, "
                 "%d asked), none lost\n",
                 ENTRIES, beside.ours_median(), beside.base_median(), appended, appended / appending, rate);
    return 0;
}
