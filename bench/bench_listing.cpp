// Benchmark: loading an area of 100,000 files with a FILES.BBS of 100,000
// entries and 1,000 entries whose files are missing, and rewriting it once,
// each beside the same machine's cost of listing that directory with sizes
// and dates (find -printf) and of copying the FILES.BBS (cp).
//
//   bench_listing <work directory>
//
// Prints "NAME ratio=R goal=G" lines (R = ours / baseline).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/bench_common.h"
#include "listing/filesbbs_write.h"
#include "listing/scan.h"
#include "listing/tables.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "startup/settings.h"
#include "startup/startup.h"

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

const int FILES = 100000, MISSING = 1000;

double seconds_since(clock_type::time_point t) {
    return std::chrono::duration<double>(clock_type::now() - t).count();
}

// Runs a command line through /bin/sh (the benchmark's own fixed commands).
double time_shell(const std::string& cmd, int runs) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto t = clock_type::now();
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "baseline failed: %s\n", cmd.c_str());
        best = std::min(best, seconds_since(t));
    }
    return best;
}

void make_area(const fs::path& area) {
    if (fs::exists(area / "DONE")) return;
    fs::create_directories(area);
    std::ofstream bbs(area / "FILES.BBS", std::ios::binary);
    char name[16];
    for (int i = 0; i < FILES + MISSING; ++i) {
        std::snprintf(name, sizeof name, "F%06d.ZIP", i);
        if (i < FILES) std::ofstream(area / name) << "x";
        bbs << name << "   A description of file number " << i << " that is a little longer\r\n";
    }
    bbs.close();
    std::ofstream(area / "DONE") << "1";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_listing <work directory>\n");
        return 2;
    }
    fs::path root = fs::absolute(argv[1]);
    fs::path area = root / "area";
    make_area(area);
    if (!bench_start(root.string())) return 1;

    const int runs = 3;
    double load = 1e9, rewrite = 1e9;
    for (int i = 0; i < runs; ++i) {
        set_listing_dir("C:\\AREA\\");
        bool ask = false;
        auto t = clock_type::now();
        load_listing(ask);
        load = std::min(load, seconds_since(t));
        t = clock_type::now();
        UPDATE_THIS_FILESBBS(filesbbs_path, "", "");
        rewrite = std::min(rewrite, seconds_since(t));
    }
    if (num_filelist != FILES + MISSING + 3 || num_filesbbs != FILES + MISSING) {
        std::fprintf(stderr, "unexpected listing: %d rows, %d entries\n", int(num_filelist), int(num_filesbbs));
        return 1;
    }
    std::string q = "'" + area.string() + "'";
    // The quicker of two ways to list the directory with sizes and dates.
    double list = std::min(time_shell("find " + q + " -maxdepth 1 -printf '%f %s %TY-%Tm-%Td %TH:%TM\\n' > /dev/null", runs),
                           time_shell("ls -l " + q + " > /dev/null", runs));
    double copy = time_shell("cp " + q + "/FILES.BBS '" + root.string() + "/copy.bbs' && sync -d '" + root.string() +
                                 "/copy.bbs'", runs);
    std::printf("listing_load ratio=%.2f goal=3\n", load / list);
    std::printf("filesbbs_rewrite ratio=%.2f goal=3\n", rewrite / copy);
    std::fflush(stdout);
    std::fprintf(stderr, "  load %.3fs, listing %.3fs; rewrite %.3fs, cp+sync %.3fs\n", load, list, rewrite, copy);
    return 0;
}
