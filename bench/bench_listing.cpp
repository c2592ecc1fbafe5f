// Benchmark: loading an area of 100,000 files with a FILES.BBS of 101,000
// entries (1,000 of them for files that are not there), beside the cost of
// listing that directory with sizes and dates (find -printf) and reading
// its FILES.BBS (cat); and rewriting that FILES.BBS after one description
// changed, beside cp to a temporary file, fsync, rename and fsync of the
// directory.  The rewritten file must be the old one with that one line
// changed.  The long-name variant loads an area of the same size where
// three names in ten are long ones (see bench_long_name), with long names
// on as the OS/2 build has them, beside the same find and cat of it.
//
//   bench_listing <work directory>
//
// Prints "NAME ratio=R goal=G" lines (R = ours / baseline, the median of the rounds).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/bench_common.h"
#include "listing/filesbbs_write.h"
#include "listing/scan.h"
#include "core/tables.h"
#include "platform/dosnames.h"

namespace fs = std::filesystem;

namespace {

const int FILES = 100000, MISSING = 1000;

std::string area_line(int i, const std::string& desc) {
    char name[16];
    std::snprintf(name, sizeof name, "F%06d.ZIP", i);
    return std::string(name) + "  " + desc + "\r\n";
}

std::string desc_of(int i) { return "A description of file number " + std::to_string(i) + " that is a little longer"; }

void make_area(const fs::path& area) {
    fs::path done = area;
    done += ".done";
    if (fs::exists(done)) return;
    fs::remove_all(area);
    fs::create_directories(area);
    std::ofstream bbs(area / "FILES.BBS", std::ios::binary);
    char name[16];
    for (int i = 0; i < FILES + MISSING; ++i) {
        std::snprintf(name, sizeof name, "F%06d.ZIP", i);
        if (i < FILES) make_file(area / name, "x", BENCH_EPOCH + i * 61);
        bbs << area_line(i, desc_of(i));
    }
    bbs.close();
    std::ofstream(done) << "1";
}

// The area of the long-name variant: the same entries and files, three
// names in ten long ones, their entries written as the program writes them.
std::string long_area_name(int i) {
    if (bench_is_long(i)) return bench_long_name(i, 6);
    char name[16];
    std::snprintf(name, sizeof name, "F%06d.ZIP", i);
    return name;
}

void make_long_area(const fs::path& area) {
    fs::path done = area;
    done += ".done";
    if (fs::exists(done)) return;
    fs::remove_all(area);
    fs::create_directories(area);
    std::ofstream bbs(area / "FILES.BBS", std::ios::binary);
    for (int i = 0; i < FILES + MISSING; ++i) {
        std::string name = long_area_name(i);
        if (i < FILES) make_file(area / name, "x", BENCH_EPOCH + i * 61);
        bbs << bench_entry_line(name, desc_of(i));
    }
    bbs.close();
    std::ofstream(done) << "1";
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_listing <work directory>\n");
        return 2;
    }
    fs::path root = fs::absolute(argv[1]);
    fs::path area = root / "area", long_area = root / "long";
    make_area(area);
    make_long_area(long_area);
    if (!bench_start(root.string())) return 1;
    std::string q = quoted(area);
    std::string find_cat = "TZ=UTC find " + q + " -maxdepth 1 -printf '%s %T@ %f\\n' > /dev/null && cat " + q +
                           "/FILES.BBS > /dev/null";
    std::string tmp = quoted(root / "copy.tmp"), dest = quoted(root / "copy.bbs");
    std::string copy_sync =
        "cp " + q + "/FILES.BBS " + tmp + " && sync " + tmp + " && mv " + tmp + " " + dest + " && sync " + quoted(root);

    rounds load, rewrite;
    for (int i = 0; i < ROUNDS; ++i) {
        double list = time_shell(find_cat, 1);
        set_listing_dir("C:\\AREA\\");
        bool ask = false;
        auto t = bench_clock::now();
        load_listing(ask);
        load.add(list, seconds_since(t));
        if (num_filelist != FILES + MISSING + 2 || num_filesbbs != FILES + MISSING) {
            std::fprintf(stderr, "unexpected listing: %d rows, %d entries\n", int(num_filelist), int(num_filesbbs));
            return 1;
        }
        // One description changes, and changes back in the next run.
        std::string before = read_file(area / "FILES.BBS");
        std::string was = filesbbs[500].desc;
        std::string desc = was == desc_of(500) ? "Changed by the benchmark" : desc_of(500);
        filesbbs_free_text(filesbbs[500].desc);
        filesbbs[500].desc = strdup(desc.c_str());
        double copy = time_shell(copy_sync, 1);
        t = bench_clock::now();
        UPDATE_THIS_FILESBBS();
        rewrite.add(copy, seconds_since(t));
        std::string old_line = area_line(500, was);
        std::string want = before;
        size_t at = want.find(old_line);
        if (at != std::string::npos) want.replace(at, old_line.size(), area_line(500, desc));
        if (at == std::string::npos || read_file(area / "FILES.BBS") != want) {
            std::fprintf(stderr, "filesbbs_rewrite: FILES.BBS is not the old one with the one description changed\n");
            return 1;
        }
    }
    print_ratio("listing_load", load.ratio(), "1.2");
    print_ratio("filesbbs_rewrite", rewrite.ratio(), "1.3");
    std::fprintf(stderr, "  load %.3fs, find+cat %.3fs; rewrite %.3fs, cp+fsync+rename+fsync %.3fs (medians)\n",
                 load.ours_median(), load.base_median(), rewrite.ours_median(), rewrite.base_median());

    // The same load with three names in ten long ones, long names on.
    LONG_NAMES = true;
    dos_set_long_names(true);
    std::string lq = quoted(long_area);
    std::string find_cat_long = "TZ=UTC find " + lq + " -maxdepth 1 -printf '%s %T@ %f\\n' > /dev/null && cat " + lq +
                                "/FILES.BBS > /dev/null";
    rounds load_long;
    for (int i = 0; i < ROUNDS; ++i) {
        double list = time_shell(find_cat_long, 1);
        set_listing_dir("C:\\LONG\\");
        bool ask = false;
        auto t = bench_clock::now();
        load_listing(ask);
        load_long.add(list, seconds_since(t));
        // Every entry is read, and every file (FILES.BBS too) is a row under
        // its own name, the long ones included.
        int files = 0, long_files = 0;
        for (int r = 0; r < num_filelist; ++r) {
            if (filelist[r].state != FL_FILE) continue;
            ++files;
            if (filelist[r].long_name) ++long_files;
        }
        if (num_filelist != FILES + MISSING + 2 || num_filesbbs != FILES + MISSING || files != FILES + 1 ||
            long_files != FILES / 10 * 3) {
            std::fprintf(stderr, "listing_load_long: unexpected listing: %d rows, %d entries, %d files, %d long\n",
                         int(num_filelist), int(num_filesbbs), files, long_files);
            return 1;
        }
    }
    print_ratio("listing_load_long", load_long.ratio(), "1.2");
    std::fprintf(stderr, "  long names: load %.3fs, find+cat %.3fs (medians)\n", load_long.ours_median(),
                 load_long.base_median());
    return 0;
}
