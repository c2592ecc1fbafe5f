// Shared start of the benchmarks: drive C: over the work directory, the
// scripted console, settings at their defaults, no FILES.BAK copies; the
// clock, the baseline commands, and the checks that our output is the one
// expected.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/tables.h"
#include "listing/filesbbs_read.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/process.h"
#include "core/settings.h"
#include "startup/headless.h"

using bench_clock = std::chrono::steady_clock;

inline double seconds_since(bench_clock::time_point t) {
    return std::chrono::duration<double>(bench_clock::now() - t).count();
}

// Dates in rows and reports are local time: the same zone for us and the
// baselines, whatever the machine's.
inline void bench_zone() {
    setenv("TZ", "UTC", 1);
    tzset();
}

inline bool bench_start(const std::string& root) {
    bench_zone();
    setenv("KESTREL_DRIVES", ("C=" + root).c_str(), 1);
    if (chdir(root.c_str()) != 0) return false;
    // Set up as the programs set themselves up, their heap settings included.
    dos_init();
    proc_keep_freed_memory();
    open_headless({});
    BACKUP_FILESBBS = false;
    return true;
}

// Every benchmark runs ROUNDS interleaved rounds (baseline, ours, baseline,
// ours, ...) and reports the median of the rounds' ratios: a slow spell of
// the machine falls on both sides of one round, and one odd round does not
// move the figure.
const int ROUNDS = 5;

struct rounds {
    std::vector<double> base, ours;
    void add(double b, double o) {
        base.push_back(b);
        ours.push_back(o);
    }
    static double median(std::vector<double> v) {
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        size_t m = v.size() / 2;
        return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
    }
    double ratio() const {
        std::vector<double> r;
        for (size_t i = 0; i < base.size(); ++i) r.push_back(base[i] > 0 ? ours[i] / base[i] : 0);
        return median(r);
    }
    double base_median() const { return median(base); }
    double ours_median() const { return median(ours); }
};

inline void print_ratio(const char* name, double ratio, const char* goal) {
    std::printf("%s ratio=%.2f goal=%s\n", name, ratio, goal);
    std::fflush(stdout);
}

// One run of a command line through /bin/sh: its time, and the peak
// resident memory (KiB) of the largest process it ran.
struct shell_run {
    double seconds = 0;
    long peak_kib = 0;
    bool ok = false;
};

inline shell_run run_measured(const std::string& cmd) {
    shell_run r;
    auto t = bench_clock::now();
    pid_t pid = fork();
    if (pid < 0) return r;
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage ru {};
    if (wait4(pid, &status, 0, &ru) < 0) return r;
    r.seconds = seconds_since(t);
    r.peak_kib = ru.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// The best of `runs` runs of a fixed command line through /bin/sh.
inline double time_shell(const std::string& cmd, int runs) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto t = bench_clock::now();
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "baseline failed: %s\n", cmd.c_str());
        best = std::min(best, seconds_since(t));
    }
    return best;
}

inline std::string quoted(const std::filesystem::path& p) {
    std::string q(1, '\'');
    q += p.string();
    q += '\'';
    return q;
}

// FNV-1a of a file's bytes: the outputs are compared with the ones the
// benchmark's fixture has always given.
inline uint64_t file_hash(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    uint64_t h = 1469598103934665603ull;
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) h = (h ^ uint8_t(buf[i])) * 1099511628211ull;
        if (!in) break;
    }
    return h;
}

inline bool expect_hash(const char* what, const std::filesystem::path& p, uint64_t want) {
    uint64_t got = file_hash(p);
    if (got == want) return true;
    std::fprintf(stderr, "%s: %s differs from the expected output (hash %016llx, expected %016llx)\n", what,
                 p.string().c_str(), static_cast<unsigned long long>(got), static_cast<unsigned long long>(want));
    return false;
}

// A fixture file with a fixed modification time (so reports with dates are
// the same on every machine and every run).
inline void make_file(const std::filesystem::path& p, const std::string& body, time_t mtime) {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    if (!body.empty() && ::write(fd, body.data(), body.size()) < 0) std::perror("write");
    struct timespec ts[2] = {{mtime, 0}, {mtime, 0}};
    futimens(fd, ts);
    ::close(fd);
}

// A home directory for the program under test: a link named KESTREL2 to it,
// with a KESTREL.PRO beside it.  Returns the link's path.
inline std::filesystem::path bench_home(const std::filesystem::path& home, const std::filesystem::path& program) {
    namespace fs = std::filesystem;
    fs::create_directories(home);
    if (!fs::exists(home / "KESTREL.PRO")) std::ofstream(home / "KESTREL.PRO") << "* benchmark\n";
    fs::remove(home / "KESTREL2");
    fs::create_symlink(fs::absolute(program), home / "KESTREL2");
    return home / "KESTREL2";
}

// The records the board's history kept of the program's runs in a home:
// each round starts without them (they would fill the disk, round after
// round, and are what history_cost measures).
inline void bench_drop_history(const std::filesystem::path& home) { std::filesystem::remove_all(home / "HISTORY"); }

// 2003-05-04 12:00:00 UTC: a date past 1999.
const time_t BENCH_EPOCH = 1052049600;

// The area of 300,000 files that the sort and the key benchmarks share:
// names K000000.ZIP up, dates spread over thirty years in a shuffled order.
const int BIG_ROWS = 300000;

inline bool make_big_area(const std::filesystem::path& area) {
    namespace fs = std::filesystem;
    fs::path done = area;
    done += ".done";
    if (fs::exists(done)) return true;
    fs::remove_all(area);
    fs::create_directories(area);
    std::mt19937 rng(17);
    char name[16];
    for (int i = 0; i < BIG_ROWS; ++i) {
        std::snprintf(name, sizeof name, "K%06d.ZIP", i);
        time_t when = 504921600 + time_t(rng() % (30u * 365 * 86400));  // 1986 to 2015
        make_file(area / name, std::string(1 + rng() % 64, 'x'), when);
    }
    std::ofstream(done) << "1";
    return fs::exists(done);
}

// The long-name mix of the benchmarks' long-name variants: of every ten
// names, three are long ones as today's boards hold them (lower-case names
// with two dots, names with blanks, names over 12 characters, UTF-8, names
// that need quotes in FILES.BBS); the other seven stay 8.3.
inline bool bench_is_long(int i) { return i % 10 == 1 || i % 10 == 4 || i % 10 == 7; }

// Long name number `i`, its number `digits` wide (unique per number).
inline std::string bench_long_name(int i, int digits) {
    static const char* const forms[] = {
        "ncfm-%0*d.tar.gz",
        "Jazz Jackrabbit Shareware %0*d.zip",
        "nodelist_%0*d.z26",
        "\xC3\x9C" "n\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9 %0*d.zip",
        "doom[%0*d].zip",
        "README.%0*d.first",
    };
    char buf[96];
    std::snprintf(buf, sizeof buf, forms[(i / 10 + i % 10) % 6], digits, i);
    return buf;
}

// An entry line as the program writes it: the name (in double quotes where
// it needs them) padded to 12 columns, one blank, the description.
inline std::string bench_entry_line(const std::string& name, const std::string& desc) {
    std::string line = name_needs_quotes(name) ? "\"" + name + "\"" : name;
    if (line.size() < 12) line.append(12 - line.size(), ' ');
    return line + " " + desc + "\r\n";
}
