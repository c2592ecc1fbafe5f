// Benchmark: 1,000 Down keys over a listing of 10,000 rows in a real
// terminal (a pseudo-terminal read by a virtual terminal), beside the same
// 1,000 Down keys given to less(1) over a file of 10,000 lines.
//
//   bench_keys <work directory> <KESTREL2>
//
// Prints "key_response ratio=R goal=G" (R = ours / less) and, on the error
// stream, the milliseconds and bytes sent to the terminal per key.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "tests/vterm_harness.h"

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

const int ROWS = 10000, KEYS = 1000;

// Sends the keys, then reads until `done` is on the screen; seconds and bytes.
bool press(vterm_run& r, const std::string& key, const std::string& done, double* secs, size_t* bytes) {
    std::string all;
    for (int i = 0; i < KEYS; ++i) all += key;
    auto t = clock_type::now();
    *bytes = 0;
    size_t sent = 0;
    while (std::chrono::duration<double>(clock_type::now() - t).count() < 60) {
        if (sent < all.size()) {
            ssize_t w = write(r.fd, all.data() + sent, std::min<size_t>(all.size() - sent, 256));
            if (w > 0) sent += size_t(w);
        }
        struct pollfd p {r.fd, POLLIN, 0};
        if (poll(&p, 1, 5) > 0) {
            char buf[65536];
            ssize_t n = read(r.fd, buf, sizeof buf);
            if (n > 0) {
                *bytes += size_t(n);
                vt_feed(r, buf, size_t(n));
            }
        }
        if (sent == all.size() && vt_screen(r).find(done) != std::string::npos) {
            *secs = std::chrono::duration<double>(clock_type::now() - t).count();
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_keys <work directory> <KESTREL2>\n");
        return 2;
    }
    fs::path root = fs::absolute(argv[1]);
    fs::path area = root / "area", home = root / "bbs";
    if (!fs::exists(root / "DONE")) {
        fs::create_directories(area);
        fs::create_directories(home);
        std::ofstream lines(root / "lines.txt");
        char name[16];
        for (int i = 0; i < ROWS; ++i) {
            std::snprintf(name, sizeof name, "K%06d.ZIP", i);
            std::ofstream(area / name) << "x";
            std::snprintf(name, sizeof name, "line %05d", i + 1);
            lines << name << "\n";
        }
        std::ofstream(home / "KESTREL.PRO") << "* benchmark\n";
        std::ofstream(root / "DONE") << "1";
    }
    fs::remove(home / "KESTREL2");
    fs::create_symlink(fs::absolute(argv[2]), home / "KESTREL2");

    vterm_run ours;
    if (!vt_start(ours, {(home / "KESTREL2").string()}, 25, 80, {}, area.string()) ||
        !vt_wait_text(ours, "    1 of10001", 60000)) {
        std::fprintf(stderr, "Kestrel did not come up\n%s", vt_screen(ours).c_str());
        return 1;
    }
    vt_pump(ours, 300);
    double ours_secs = 0;
    size_t ours_bytes = 0;
    if (!press(ours, "\x1bOB", " 1001 of10001", &ours_secs, &ours_bytes)) {
        std::fprintf(stderr, "the highlight did not arrive\n%s", vt_screen(ours).c_str());
        return 1;
    }
    vt_send(ours, "\x1bx");
    vt_finish(ours, 5000);
    vt_free(ours);

    vterm_run pager;
    if (!vt_start(pager, {"/usr/bin/less", (root / "lines.txt").string()}, 25, 80, {"LESS="}, root.string()) ||
        !vt_wait_text(pager, "line 00001", 10000)) {
        std::fprintf(stderr, "less did not come up\n");
        return 1;
    }
    vt_pump(pager, 300);
    double less_secs = 0;
    size_t less_bytes = 0;
    if (!press(pager, "\x1bOB", "line 01001", &less_secs, &less_bytes)) {
        std::fprintf(stderr, "less did not scroll\n");
        return 1;
    }
    vt_send(pager, "q");
    vt_finish(pager, 5000);
    vt_free(pager);

    std::printf("key_response ratio=%.2f goal=5\n", ours_secs / less_secs);
    std::fflush(stdout);
    std::fprintf(stderr, "  %d Down keys over %d rows: %.3f ms and %.0f bytes per key (less: %.3f ms, %.0f bytes)\n",
                 KEYS, ROWS, ours_secs * 1000 / KEYS, double(ours_bytes) / KEYS, less_secs * 1000 / KEYS,
                 double(less_bytes) / KEYS);
    return 0;
}
