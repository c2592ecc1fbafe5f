// Benchmarks of ordering:
//   - sort_by_date: the listing of an area of 300,000 files put in date
//     order, beside sort(1) of a file of those 300,000 dates;
//   - sort_filesbbs: KESTREL2 -S over a shuffled FILES.BBS of 1,000,000
//     entries whose files are not there (load, sort, rewrite, FILES.BAK as
//     by default), beside LC_ALL=C sort(1) of it to a file.  The sorted
//     FILES.BBS must be byte for byte sort(1)'s output;
//   - sort_filesbbs_long: the same with three names in ten long ones (see
//     bench_long_name) and long names on, beside the same sort(1) of it.
//     The sorted FILES.BBS must hold every line, in the program's name
//     order (without regard to case).
//
//   bench_sort <work directory> <KESTREL2>
//
// Prints "NAME ratio=R goal=G" lines (R = ours / baseline, the median of the rounds).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "listing/scan.h"
#include "listing/sort.h"
#include "core/tables.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace {

const int ENTRIES = 1000000;

bool make_shuffled(const fs::path& file) {
    if (fs::exists(file)) return true;
    std::vector<int> order(ENTRIES);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    std::string text;
    char line[96];
    for (int i : order) {
        int n = std::snprintf(line, sizeof line, "F%07d.ZIP Description of entry %d, some words\r\n", i, i * 7 % 1000);
        text.append(line, size_t(n));
    }
    fs::path tmp = file;
    tmp += ".tmp";
    std::ofstream(tmp, std::ios::binary) << text;
    fs::rename(tmp, file);
    return true;
}

// The long-name variant's FILES.BBS, shuffled as the other, and the file
// it must become: every line, in name order without regard to case.
bool make_shuffled_long(const fs::path& file, const fs::path& sorted) {
    if (fs::exists(file) && fs::exists(sorted)) return true;
    std::vector<int> order(ENTRIES);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    std::vector<std::string> names(ENTRIES), lines(ENTRIES);
    char buf[96];
    for (int i = 0; i < ENTRIES; ++i) {
        if (bench_is_long(i)) {
            names[size_t(i)] = bench_long_name(i, 7);
        } else {
            std::snprintf(buf, sizeof buf, "F%07d.ZIP", i);
            names[size_t(i)] = buf;
        }
        std::snprintf(buf, sizeof buf, "Description of entry %d, some words", i * 7 % 1000);
        lines[size_t(i)] = bench_entry_line(names[size_t(i)], buf);
    }
    auto write = [](const fs::path& to, const std::vector<std::string>& lines, const std::vector<int>& order) {
        std::string text;
        for (int i : order) text += lines[size_t(i)];
        fs::path tmp = to;
        tmp += ".tmp";
        std::ofstream(tmp, std::ios::binary) << text;
        fs::rename(tmp, to);
    };
    write(file, lines, order);
    std::vector<std::string> upper(names);
    for (auto& n : upper)
        for (auto& c : n) c = ascii_upper(c);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return upper[size_t(a)] < upper[size_t(b)]; });
    write(sorted, lines, order);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_sort <work directory> <KESTREL2>\n");
        return 2;
    }
    fs::path root = fs::absolute(argv[1]), program = fs::absolute(argv[2]);
    fs::create_directories(root);
    if (!make_big_area(root / "big")) return 1;
    if (!bench_start(root.string())) return 1;

    // The date order of 300,000 rows.
    set_listing_dir("C:\\BIG\\");
    bool ask = false;
    load_listing(ask);
    {
        std::ofstream dates(root / "dates.txt");
        char buf[32];
        for (int i = 0; i < num_filelist; ++i) {
            const filelist_entry& e = filelist[i];
            if (e.state != FL_FILE) continue;
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d\n", 1980 + (e.date >> 9), (e.date >> 5) & 15,
                          e.date & 31, e.time >> 11, (e.time >> 5) & 63);
            dates << buf;
        }
    }
    std::string sort_dates = "LC_ALL=C sort -r " + quoted(root / "dates.txt") + " > /dev/null";
    rounds by_date;
    for (int i = 0; i < ROUNDS; ++i) {
        double dates = time_shell(sort_dates, 1);
        sort_key = sort_name;
        saved_row = filelist[0];
        sort_listing();
        sort_key = sort_date;
        saved_row = filelist[num_filelist / 2];
        auto t = bench_clock::now();
        sort_listing();
        by_date.add(dates, seconds_since(t));
    }
    int files = 0;
    for (int i = 0; i < num_filelist; ++i) {
        const filelist_entry& e = filelist[i];
        if (e.state != FL_FILE) continue;
        ++files;
        if (i + 1 < num_filelist && filelist[i + 1].state == FL_FILE) {
            uint32_t a = uint32_t(e.date) << 16 | (e.time & ~0x1Fu), b = uint32_t(filelist[i + 1].date) << 16 |
                                                                        (filelist[i + 1].time & ~0x1Fu);
            if (a < b) {
                std::fprintf(stderr, "sort_by_date: rows %d and %d are out of order\n", i, i + 1);
                return 1;
            }
        }
    }
    if (files != BIG_ROWS) {
        std::fprintf(stderr, "sort_by_date: %d file rows, expected %d\n", files, BIG_ROWS);
        return 1;
    }
    print_ratio("sort_by_date", by_date.ratio(), "1");
    std::fprintf(stderr, "  %d rows by date %.3fs, sort(1) of their dates %.3fs (medians)\n", num_filelist,
                 by_date.ours_median(), by_date.base_median());

    // -S over a million entries, through the program itself.
    fs::path area = root / "sort1m", master = root / "shuffled.bbs";
    make_shuffled(master);
    fs::create_directories(area);
    fs::path kestrel = bench_home(root / "home", program);
    std::string run = "cd " + quoted(root) + " && KESTREL_DRIVES='C=" + root.string() + "' " +
                      quoted(kestrel) + " -S 'C:\\SORT1M' < /dev/null > /dev/null";
    std::string sort_master = "LC_ALL=C sort " + quoted(master) + " > " + quoted(root / "sorted.txt");
    rounds sorting, memory;
    for (int i = 0; i < ROUNDS; ++i) {
        shell_run base = run_measured(sort_master);
        fs::remove(area / "FILES.BAK");
        fs::copy_file(master, area / "FILES.BBS", fs::copy_options::overwrite_existing);
        bench_drop_history(root / "home");
        shell_run ours = run_measured(run);
        if (!base.ok || !ours.ok) {
            std::fprintf(stderr, "sort_filesbbs: %s failed\n", ours.ok ? "sort(1)" : "KESTREL2 -S");
            return 1;
        }
        sorting.add(base.seconds, ours.seconds);
        memory.add(double(base.peak_kib), double(ours.peak_kib));
    }
    if (file_hash(area / "FILES.BBS") != file_hash(root / "sorted.txt") || fs::file_size(area / "FILES.BAK") !=
                                                                                fs::file_size(master)) {
        std::fprintf(stderr, "sort_filesbbs: FILES.BBS is not sort(1)'s order, or FILES.BAK is not the old one\n");
        return 1;
    }
    print_ratio("sort_filesbbs", sorting.ratio(), "1.5");
    print_ratio("sort_filesbbs_memory", memory.ratio(), "1.5");
    std::fprintf(stderr, "  -S of %d entries %.3fs, sort(1) %.3fs; peak memory %.0f MB, sort(1) %.0f MB (medians)\n",
                 ENTRIES, sorting.ours_median(), sorting.base_median(), memory.ours_median() / 1024,
                 memory.base_median() / 1024);

    // The same with three names in ten long ones, long names on.
    fs::path long_area = root / "sort1m_long", long_master = root / "shuffled_long.bbs",
             long_sorted = root / "sorted_long.bbs";
    make_shuffled_long(long_master, long_sorted);
    fs::create_directories(long_area);
    fs::path long_kestrel = bench_home(root / "home_long", program);
    std::ofstream(root / "home_long" / "KESTREL.PRO") << "* benchmark: long names on\nLONG_NAMES 1\n";
    std::string run_long = "cd " + quoted(root) + " && KESTREL_DRIVES='C=" + root.string() + "' " +
                           quoted(long_kestrel) + " -S 'C:\\SORT1M_LONG' < /dev/null > /dev/null";
    std::string sort_long = "LC_ALL=C sort " + quoted(long_master) + " > " + quoted(root / "sorted.txt");
    rounds sorting_long;
    for (int i = 0; i < ROUNDS; ++i) {
        shell_run base = run_measured(sort_long);
        fs::remove(long_area / "FILES.BAK");
        fs::copy_file(long_master, long_area / "FILES.BBS", fs::copy_options::overwrite_existing);
        bench_drop_history(root / "home_long");
        shell_run ours = run_measured(run_long);
        if (!base.ok || !ours.ok) {
            std::fprintf(stderr, "sort_filesbbs_long: %s failed\n", ours.ok ? "sort(1)" : "KESTREL2 -S");
            return 1;
        }
        sorting_long.add(base.seconds, ours.seconds);
    }
    if (file_hash(long_area / "FILES.BBS") != file_hash(long_sorted) ||
        fs::file_size(long_area / "FILES.BAK") != fs::file_size(long_master)) {
        std::fprintf(stderr, "sort_filesbbs_long: FILES.BBS is not every line in name order, or FILES.BAK is not the old one\n");
        return 1;
    }
    print_ratio("sort_filesbbs_long", sorting_long.ratio(), "1.5");
    std::fprintf(stderr, "  long names: -S %.3fs, sort(1) %.3fs (medians)\n", sorting_long.ours_median(),
                 sorting_long.base_median());
    return 0;
}
