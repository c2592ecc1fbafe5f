// Benchmark: keys typed ahead in a real terminal (a pseudo-terminal read by
// a virtual terminal) over a listing of 300,000 rows, beside the same keys
// given to less(1) over a file of 300,000 lines on the same kind of
// terminal: 1,000 Down keys (the highlight moving in view, then scrolling),
// 1,000 PgDn, and 1,000 alternating Ctrl+End and Ctrl+Home (G and g in
// less), the last of them one row up, a screen no earlier key shows, so
// that no program is timed to an earlier screen that looks like its last.
//
//   bench_keys <work directory> <KESTREL2>
//
// Prints "key_NAME ratio=R goal=2" per kind of key (R = our time / less's)
// and "key_bytes ratio=R goal=1" (R = the most bytes sent to the terminal
// per key in any of them / 400).
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "bench/bench_common.h"
#include "tests/vterm_harness.h"

namespace fs = std::filesystem;

namespace {

const int KEYS = 1000;
const double BYTES_PER_KEY = 400;

// The highlighted row's number in our status line ("  1001 of300001"), or
// less's top line ("line 001001"); 0 when not shown.
long shown_number(vterm_run& r, bool ours) {
    if (!ours) {
        std::string top = vt_row(r, 1);
        return top.rfind("line ", 0) == 0 ? std::atol(top.c_str() + 5) : 0;
    }
    std::string screen = vt_screen(r);
    size_t of = screen.find(" of" + std::to_string(BIG_ROWS + 1));
    if (of == std::string::npos) return 0;
    size_t from = of;
    while (from > 0 && std::isdigit(static_cast<unsigned char>(screen[from - 1]))) --from;
    return std::atol(screen.c_str() + from);
}

// Sends the keys at once, then reads until the screen shows `done` (see
// shown_number); seconds and bytes the program wrote meanwhile.
bool press(vterm_run& r, const std::string& keys, bool ours, long done, double* secs, size_t* bytes) {
    auto t = bench_clock::now();
    *bytes = 0;
    size_t sent = 0;
    while (seconds_since(t) < 120) {
        if (sent < keys.size()) {
            ssize_t w = write(r.fd, keys.data() + sent, std::min<size_t>(keys.size() - sent, 4096));
            if (w > 0) sent += size_t(w);
        }
        struct pollfd p {r.fd, POLLIN, 0};
        if (poll(&p, 1, sent < keys.size() ? 0 : 5) > 0) {
            char buf[65536];
            ssize_t n = read(r.fd, buf, sizeof buf);
            if (n > 0) {
                *bytes += size_t(n);
                vt_feed(r, buf, size_t(n));
            }
        }
        if (sent == keys.size() && shown_number(r, ours) == done) {
            *secs = seconds_since(t);
            return true;
        }
    }
    std::fprintf(stderr, "never saw %ld:\n%s", done, vt_screen(r).c_str());
    return false;
}

std::string times(const std::string& key, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += key;
    return s;
}

// n keys, b and a in turn, ending with a.
std::string alternate(const std::string& a, const std::string& b, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += i % 2 ? a : b;
    return s;
}

struct trial {
    const char* name;
    std::string ours_keys;
    long ours_done;
    std::string less_keys;
    long less_done;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_keys <work directory> <KESTREL2>\n");
        return 2;
    }
    fs::path root = fs::absolute(argv[1]);
    fs::path area = root / "big", lines = root / "lines.txt";
    fs::create_directories(root);
    if (!make_big_area(area)) return 1;
    if (!fs::exists(lines)) {
        std::ofstream out(lines);
        char line[32];
        for (int i = 0; i < BIG_ROWS; ++i) {
            std::snprintf(line, sizeof line, "line %06d\n", i + 1);
            out << line;
        }
    }
    fs::path kestrel = bench_home(root / "home", argv[2]);

    // Row 1 is "..", then K000000.ZIP up.  A PgDn moves as many rows as the
    // pane shows, measured below; less's End shows line 300,000 last, its
    // top line 24 lines before.
    const std::string down = "\x1bOB", up = "\x1bOA", pgdn = "\x1b[6~", ctrl_end = "\x1b[1;5F", ctrl_home = "\x1b[1;5H";
    const std::string end = "G", home_key = "g";  // less: end and start of the file
    trial trials[] = {
        {"key_down", times(down, KEYS), 1 + KEYS, times(down, KEYS), 1 + KEYS},
        {"key_pgdn", times(pgdn, KEYS), 0, times(pgdn, KEYS), 1 + 24L * KEYS},
        // Ends one row up from the end: a screen none of the keys before
        // shows, so that the time is the time of all of them.
        {"key_ctrl_end", alternate(ctrl_end, ctrl_home, KEYS - 2) + ctrl_end + up, BIG_ROWS, alternate(end, home_key, KEYS - 2) + end + "k",
         BIG_ROWS - 24},
    };

    vterm_run ours;
    if (!vt_start(ours, {kestrel.string()}, 25, 80, {"TZ=UTC"}, area.string()) ||
        !vt_wait_text(ours, " of" + std::to_string(BIG_ROWS + 1), 120000)) {
        std::fprintf(stderr, "Kestrel did not come up\n%s", vt_screen(ours).c_str());
        return 1;
    }
    vt_pump(ours, 300);
    vterm_run pager;
    if (!vt_start(pager, {"/usr/bin/less", lines.string()}, 25, 80, {"LESS="}, root.string()) ||
        !vt_wait_text(pager, "line 000001", 10000)) {
        std::fprintf(stderr, "less did not come up\n");
        return 1;
    }
    vt_pump(pager, 300);

    double worst_bytes = 0;
    for (trial& t : trials) {
        if (t.ours_done == 0) {
            // One PgDn from the top, to learn how far one goes.
            double d = 0;
            size_t ignored = 0;
            if (!press(ours, ctrl_home, true, 1, &d, &ignored)) return 1;
            vt_send(ours, pgdn);
            vt_pump(ours, 500);
            long page = shown_number(ours, true) - 1;
            if (page <= 0) return 1;
            t.ours_done = std::min<long>(BIG_ROWS + 1, 1 + page * KEYS);
        }
        double ours_secs = 0, less_secs = 0, ours_warm = 0, less_warm = 0;
        size_t ours_bytes = 0, less_bytes = 0, ignored = 0;
        // Back to the top, on both.
        if (!press(ours, ctrl_home, true, 1, &ours_warm, &ignored) ||
            !press(pager, home_key, false, 1, &less_warm, &ignored))
            return 1;
        vt_pump(ours, 200);
        vt_pump(pager, 200);
        if (!press(ours, t.ours_keys, true, t.ours_done, &ours_secs, &ours_bytes) ||
            !press(pager, t.less_keys, false, t.less_done, &less_secs, &less_bytes))
            return 1;
        double per_key = double(ours_bytes) / KEYS;
        worst_bytes = std::max(worst_bytes, per_key);
        std::printf("%s ratio=%.2f goal=2\n", t.name, ours_secs / less_secs);
        std::fflush(stdout);
        std::fprintf(stderr, "  %s: %.3f ms and %.0f bytes per key (less: %.3f ms, %.0f bytes)\n", t.name,
                     ours_secs * 1000 / KEYS, per_key, less_secs * 1000 / KEYS, double(less_bytes) / KEYS);
    }
    std::printf("key_bytes ratio=%.2f goal=1\n", worst_bytes / BYTES_PER_KEY);
    std::fflush(stdout);
    vt_send(ours, "\x1bx");
    vt_finish(ours, 5000);
    vt_free(ours);
    vt_send(pager, "q");
    vt_finish(pager, 5000);
    vt_free(pager);
    return 0;
}
