// Benchmarks over a large board: 1,023 areas of 1,000 names each.
//   - the duplicate finder, its report written to a file, beside reading
//     every FILES.BBS of the board twice (cat);
//   - the FILEIDEX.LST index of every area, KESTREL2 -L run as cron runs it
//     (files present and described, FILES.BAK copies on as by default),
//     beside listing the board with sizes and dates (find -printf) and
//     reading every FILES.BBS (cat).
//   - klist over that board: the JSON document and the one web page of
//     every area, each beside the same -L run; and the new files of the
//     last 7 days (5 new files in every 8th area) beside the stat walk that
//     finds them (find -newermt) and a read of every FILES.BBS.
//   - the same index on a board of 100 areas of 1,000 names where three
//     names in ten are long ones (see bench_long_name), long names on,
//     beside the same find and cat of that board (board_long beside the
//     work directory).
// The reports must be the ones these fixtures have always given; klist's
// lists must hold every file (and only the new ones).
//
//   bench_tools <work directory> <KESTREL2 program> [klist]
//
// (klist lies beside KESTREL2; "klist" runs klist's benchmarks alone.)
//
// Prints "NAME ratio=R goal=G" lines (R = ours / baseline, the median of the rounds).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include "bench/bench_common.h"
#include "core/tables.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "core/settings.h"
#include "tools/dupes.h"

namespace fs = std::filesystem;

namespace {

const int AREAS = 1023, NAMES = 1000;

std::string name_of(int area, int i) {
    char buf[16];
    // Every 50th name is shared with the next area, every 97th comes back in
    // a variant spelling (case and punctuation).
    if (i % 50 == 0) std::snprintf(buf, sizeof buf, "S%03d%03d.ZIP", (area / 2) % 1000, i / 50);
    else if (i % 97 == 0) std::snprintf(buf, sizeof buf, area % 2 ? "v_%05d.zip" : "V%05d.ZIP", i);
    else std::snprintf(buf, sizeof buf, "F%03d%04d.ZIP", area % 1000, i);
    return buf;
}

// Occurrences of `what` in a file.
long count_in(const fs::path& p, const std::string& what) {
    std::ifstream in(p, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    long n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

// The reports this board gives (FNV-1a of their bytes).
const uint64_t DUPES_HASH = 0xe8e71317ab4738b4ull, INDEX_HASH = 0x931173a4fe15312full;

void make_board(const fs::path& root) {
    if (fs::exists(root / "BOARD.1")) return;
    for (int a = 0; a < AREAS; ++a) {
        fs::path dir = root / ("A" + std::to_string(a));
        fs::create_directories(dir);
        std::ofstream bbs(dir / "FILES.BBS", std::ios::binary);
        for (int i = 0; i < NAMES; ++i) {
            std::string n = name_of(a, i);
            bbs << n << std::string(13 - n.size(), ' ') << "Description of " << n << " with some words in it\r\n";
            make_file(dir / n, "x", BENCH_EPOCH + a * 86400 + i * 60);
        }
    }
    std::ofstream(root / "BOARD.1") << "1";
}

// The areas in the tables (for the duplicate finder, run here) and in the
// profile of the program that makes the index.
void setup_areas(const fs::path& home) {
    tables_init();
    std::ofstream pro(home / "KESTREL.PRO", std::ios::binary);
    pro << "* benchmark: every area of the board\n";
    for (int a = 0; a < AREAS; ++a) {
        filearea_entry& e = filearea[num_filearea];
        std::string number = std::to_string(a), desc = "Area " + number, path = "C:\\A" + number + "\\";
        std::snprintf(e.number, sizeof e.number, "%s", number.c_str());
        std::snprintf(e.desc, sizeof e.desc, "%-40s", desc.c_str());
        e.path = strdup(path.c_str());
        ++num_filearea;
        if (num_filearea >= max_filearea) filearea_grow();
        pro << "FILEAREA " << number << " " << path << " " << desc << "\n";
    }
    filearea_entry& p = filearea[num_filearea];
    std::snprintf(p.desc, sizeof p.desc, "%-40s", "<User-specified directory>");
    std::snprintf(p.number, sizeof p.number, "zzzz9876");
    p.path = strdup("");
    ++num_filearea;
}

// The long-name board: 100 areas of 1,000 names, three in ten long ones,
// their entries written as the program writes them.
const int LONG_AREAS = 100;
const uint64_t LONG_INDEX_HASH = 0x7c4dd5a720563d94ull;

std::string long_board_name(int area, int i) {
    if (bench_is_long(i)) return bench_long_name(area * NAMES + i, 6);
    char buf[16];
    std::snprintf(buf, sizeof buf, "F%03d%04d.ZIP", area, i);
    return buf;
}

void make_long_board(const fs::path& root) {
    if (fs::exists(root / "BOARD.1")) return;
    for (int a = 0; a < LONG_AREAS; ++a) {
        fs::path dir = root / ("A" + std::to_string(a));
        fs::create_directories(dir);
        std::ofstream bbs(dir / "FILES.BBS", std::ios::binary);
        for (int i = 0; i < NAMES; ++i) {
            std::string n = long_board_name(a, i);
            bbs << bench_entry_line(n, "Description of " + n + " with some words in it");
            make_file(dir / n, "x", BENCH_EPOCH + a * 86400 + i * 60);
        }
    }
    std::ofstream(root / "BOARD.1") << "1";
}

// The index of the long-name board beside find and cat of it: 0 when the
// index is the one expected.
int index_long(const fs::path& root, const fs::path& program) {
    make_long_board(root);
    fs::path home = root / "home";
    fs::path kestrel = bench_home(home, program);
    {
        std::ofstream pro(home / "KESTREL.PRO", std::ios::binary);
        pro << "* benchmark: every area of the long-name board, long names on\nLONG_NAMES 1\n";
        for (int a = 0; a < LONG_AREAS; ++a)
            pro << "FILEAREA " << a << " C:\\A" << a << "\\ Area " << a << "\n";
    }
    std::string all_bbs = quoted(root) + "/A*/FILES.BBS";
    std::string find_cat =
        "TZ=UTC find " + quoted(root) + " -type f -printf '%s %T@ %p\\n' > /dev/null && cat " + all_bbs + " > /dev/null";
    std::string index_run = "cd " + quoted(root) + " && KESTREL_DRIVES='C=" + root.string() + "' " + quoted(kestrel) +
                            " -L '-OC:\\' < /dev/null > /dev/null";
    rounds index;
    for (int i = 0; i < ROUNDS; ++i) {
        double listing = time_shell(find_cat, 1);
        auto t = bench_clock::now();
        int rc = std::system(index_run.c_str());
        index.add(listing, seconds_since(t));
        if (rc != 0) {
            std::fprintf(stderr, "index_report_long: KESTREL2 -L ended with status %d\n", rc);
            return 1;
        }
    }
    if (!expect_hash("index_report_long", root / "FILEIDEX.LST", LONG_INDEX_HASH)) return 1;
    print_ratio("index_report_long", index.ratio(), "1.3");
    std::fprintf(stderr, "  long names: index %.3fs, find+cat %.3fs (medians; %d areas of %d names)\n",
                 index.ours_median(), index.base_median(), LONG_AREAS, NAMES);
    return 0;
}

}  // namespace

// What the history costs a night: -I -S -R over the board with a new file
// in every area (each FILES.BBS gains an entry and is sorted), with the
// history on (the default) beside the same run with HISTORY_DAYS 0.  The
// board's lists are put back before each run and at the end.
int history_cost(const fs::path& root, const fs::path& program) {
    std::vector<std::string> lists(AREAS);
    for (int a = 0; a < AREAS; ++a) {
        std::ifstream in(root / ("A" + std::to_string(a)) / "FILES.BBS", std::ios::binary);
        lists[size_t(a)].assign(std::istreambuf_iterator<char>(in), {});
        make_file(root / ("A" + std::to_string(a)) / "NEWONE.ZIP", "new", BENCH_EPOCH);
    }
    auto put_back = [&] {
        for (int a = 0; a < AREAS; ++a) {
            fs::path dir = root / ("A" + std::to_string(a));
            std::ofstream(dir / "FILES.BBS", std::ios::binary) << lists[size_t(a)];
            fs::remove(dir / "FILES.BAK");
        }
    };
    fs::path on = root / "home_history", off = root / "home_no_history";
    std::string pro;
    {
        std::ifstream in(root / "home" / "KESTREL.PRO", std::ios::binary);
        pro.assign(std::istreambuf_iterator<char>(in), {});
    }
    for (const fs::path& h : {on, off}) {
        fs::create_directories(h);
        std::ofstream(h / "KESTREL.PRO", std::ios::binary) << pro << (h == off ? "HISTORY_DAYS 0\n" : "");
        bench_home(h, program);
    }
    auto night = [&](const fs::path& home) {
        return "cd " + quoted(root) + " && KESTREL_DRIVES='C=" + root.string() + "' " +
               quoted(home / program.filename()) + " -I -S -R < /dev/null > /dev/null";
    };
    rounds cost;
    int rc = 0;
    for (int i = 0; i < ROUNDS && rc == 0; ++i) {
        put_back();
        auto t = bench_clock::now();
        rc = std::system(night(off).c_str());
        double without = seconds_since(t);
        put_back();
        t = bench_clock::now();
        rc |= std::system(night(on).c_str());
        cost.add(without, seconds_since(t));
        fs::remove_all(on / "HISTORY");
    }
    put_back();
    for (int a = 0; a < AREAS; ++a) fs::remove(root / ("A" + std::to_string(a)) / "NEWONE.ZIP");
    if (rc != 0) {
        std::fprintf(stderr, "history_cost: KESTREL2 -I -S -R ended with status %d\n", rc);
        return 1;
    }
    print_ratio("history_cost", cost.ratio(), "1.1");
    std::fprintf(stderr, "  history: -I -S -R %.3fs with the history, %.3fs without (medians; %d areas)\n",
                 cost.ours_median(), cost.base_median(), AREAS);
    return 0;
}

// A night that changed nothing: -E -R over the board with DIZ_REPLACE
// EMPTY (every entry described: nothing is unpacked) and the history on,
// right after an -E -R of it, beside find + cat of the same board.  The
// timed runs must write nothing: every FILES.BBS stays as it was, and no
// record is kept.
int quiet_night(const fs::path& root, const fs::path& program) {
    fs::path home = root / "home_quiet";
    std::string pro;
    {
        std::ifstream in(root / "home" / "KESTREL.PRO", std::ios::binary);
        pro.assign(std::istreambuf_iterator<char>(in), {});
    }
    fs::create_directories(home);
    std::ofstream(home / "KESTREL.PRO", std::ios::binary) << pro << "DIZ_REPLACE EMPTY\nHISTORY_DAYS 30\n";
    fs::path kestrel = bench_home(home, program);
    std::string night = "cd " + quoted(root) + " && KESTREL_DRIVES='C=" + root.string() + "' " + quoted(kestrel) +
                        " -E -R < /dev/null > /dev/null";
    std::string all_bbs = quoted(root) + "/A*/FILES.BBS";
    std::string find_cat =
        "TZ=UTC find " + quoted(root) + " -type f -printf '%s %T@ %p\\n' > /dev/null && cat " + all_bbs + " > /dev/null";
    auto lists = [&] {
        std::string all;
        for (int a = 0; a < AREAS; ++a) {
            std::ifstream in(root / ("A" + std::to_string(a)) / "FILES.BBS", std::ios::binary);
            all.append(std::istreambuf_iterator<char>(in), {});
        }
        return all;
    };
    // The night before: what it finds to do is done.
    if (std::system(night.c_str()) != 0) {
        std::fprintf(stderr, "quiet_night: the first KESTREL2 -E -R failed\n");
        return 1;
    }
    fs::remove_all(home / "HISTORY");
    std::string before = lists();
    rounds cost;
    int rc = 0;
    for (int i = 0; i < ROUNDS && rc == 0; ++i) {
        double base = time_shell(find_cat, 1);
        auto t = bench_clock::now();
        rc = std::system(night.c_str());
        cost.add(base, seconds_since(t));
    }
    bool kept = fs::exists(home / "HISTORY") && !fs::is_empty(home / "HISTORY");
    if (rc != 0 || lists() != before || kept) {
        std::fprintf(stderr, "quiet_night: %s\n", rc != 0 ? "KESTREL2 -E -R failed"
                                                 : kept ? "a night that changed nothing kept a record"
                                                        : "a night that changed nothing changed a FILES.BBS");
        return 1;
    }
    print_ratio("quiet_night", cost.ratio(), "1.2");
    std::fprintf(stderr, "  quiet night: -E -R %.3fs, find+cat %.3fs (medians; %d areas, the history on)\n",
                 cost.ours_median(), cost.base_median(), AREAS);
    return 0;
}

int main(int argc, char** argv) {
    bool klist_only = argc == 4 && std::strcmp(argv[3], "klist") == 0;
    bool history_only = argc == 4 && std::strcmp(argv[3], "history") == 0;
    bool night_only = argc == 4 && std::strcmp(argv[3], "night") == 0;
    if (argc != 3 && !klist_only && !history_only && !night_only) {
        std::fprintf(stderr, "usage: bench_tools <work directory> <KESTREL2 program> [klist | history | night]\n");
        return 2;
    }
    fs::path root = fs::absolute(argv[1]), program = fs::absolute(argv[2]);
    fs::create_directories(root);
    make_board(root);
    if (!bench_start(root.string())) return 1;
    if (history_only) return history_cost(root, program);
    if (night_only) return quiet_night(root, program);
    fs::path home = root / "home";
    fs::path kestrel = bench_home(home, program);
    setup_areas(home);

    std::string all_bbs = quoted(root) + "/A*/FILES.BBS";
    std::string cat_twice = "cat " + all_bbs + " > /dev/null && cat " + all_bbs + " > /dev/null";
    std::string find_cat =
        "TZ=UTC find " + quoted(root) + " -type f -printf '%s %T@ %p\\n' > /dev/null && cat " + all_bbs + " > /dev/null";
    rounds dupes, index;
    int rc = 0;
    struct rusage ru0, ru1, ru;
    timeval index_user{}, index_sys{};
    std::string index_run = "cd " + quoted(root) + " && KESTREL_DRIVES='C=" + root.string() + "' " + quoted(kestrel) +
                            " -L '-OC:\\' < /dev/null > /dev/null";
    for (int i = 0; i < ROUNDS && rc == 0 && !klist_only; ++i) {
        double read_twice = time_shell(cat_twice, 1);

        // The duplicate finder, report to a file.
        const char* out = "C:\\DUPES.TXT";
        for (const char* p = out; *p; ++p) con_script_key(static_cast<unsigned char>(*p));
        con_script_key(13);
        auto t = bench_clock::now();
        find_duplicates();
        dupes.add(read_twice, seconds_since(t));

        double listing = time_shell(find_cat, 1);

        // The index of every area, by the program as cron runs it.
        getrusage(RUSAGE_CHILDREN, &ru0);
        t = bench_clock::now();
        rc = std::system(index_run.c_str());
        index.add(listing, seconds_since(t));
        getrusage(RUSAGE_CHILDREN, &ru1);
        timersub(&ru1.ru_utime, &ru0.ru_utime, &ru.ru_utime);
        timersub(&ru1.ru_stime, &ru0.ru_stime, &ru.ru_stime);
        timeradd(&index_user, &ru.ru_utime, &index_user);
        timeradd(&index_sys, &ru.ru_stime, &index_sys);
    }
    // klist beside the same -L run, then its new files beside the stat walk.
    fs::path klist = home / "klist";
    fs::remove(klist);
    fs::create_symlink(fs::absolute(program).parent_path() / "klist", klist);
    std::string klist_run = "cd " + quoted(root) + " && KESTREL_DRIVES='C=" + root.string() + "' " + quoted(klist);
    rounds json, html, fresh;
    for (int i = 0; i < ROUNDS && rc == 0; ++i) {
        auto t = bench_clock::now();
        rc = std::system(index_run.c_str());
        double index_again = seconds_since(t);
        t = bench_clock::now();
        rc |= std::system((klist_run + " --format json -o " + quoted(root / "LIST.JSON") + " < /dev/null").c_str());
        json.add(index_again, seconds_since(t));
        t = bench_clock::now();
        rc = std::system(index_run.c_str());
        index_again = seconds_since(t);
        t = bench_clock::now();
        rc |= std::system((klist_run + " --format html -o " + quoted(root / "LIST.HTML") + " < /dev/null").c_str());
        html.add(index_again, seconds_since(t));
    }
    const int NEW_EVERY = 8, NEW_FILES = 5;
    time_t now = std::time(nullptr);
    int made = 0;
    for (int a = 0; a < AREAS; a += NEW_EVERY)
        for (int k = 0; k < NEW_FILES; ++k, ++made)
            make_file(root / ("A" + std::to_string(a)) / ("NEW" + std::to_string(k) + ".ZIP"), "new", now - 3600);
    std::string find_new = "TZ=UTC find " + quoted(root) + " -type f -newermt @" + std::to_string(now - 7 * 86400) +
                           " > /dev/null && cat " + all_bbs + " > /dev/null";
    for (int i = 0; i < ROUNDS && rc == 0; ++i) {
        double walk = time_shell(find_new, 1);
        auto t = bench_clock::now();
        rc = std::system((klist_run + " --new 7 -o " + quoted(root / "NEW.TXT") + " < /dev/null").c_str());
        fresh.add(walk, seconds_since(t));
    }
    for (int a = 0; a < AREAS; a += NEW_EVERY)
        for (int k = 0; k < NEW_FILES; ++k) fs::remove(root / ("A" + std::to_string(a)) / ("NEW" + std::to_string(k) + ".ZIP"));
    if (rc != 0) {
        std::fprintf(stderr, "index_report: KESTREL2 -L ended with status %d\n", rc);
        return 1;
    }
    bool same = klist_only || expect_hash("duplicates", root / "DUPES.TXT", DUPES_HASH);
    same = expect_hash("index_report", root / "FILEIDEX.LST", INDEX_HASH) && same;
    long all = long(AREAS) * NAMES;
    if (count_in(root / "LIST.JSON", "\"name\":") != all || count_in(root / "LIST.HTML", "<tr><td class=\"n\">") != all ||
        count_in(root / "NEW.TXT", ".ZIP ") != made) {
        std::fprintf(stderr, "klist: a list does not hold every file of the board (or only the new ones)\n");
        same = false;
    }
    if (!same) return 1;

    if (!klist_only) {
        print_ratio("duplicates", dupes.ratio(), "3");
        print_ratio("index_report", index.ratio(), "1.3");
        auto secs = [](const timeval& v) { return double(v.tv_sec) + v.tv_usec / 1e6; };
        std::fprintf(stderr,
                     "  duplicates %.3fs, cat twice %.3fs; index %.3fs (per run: user %.3fs, system %.3fs), "
                     "find+cat %.3fs (medians; %d areas of %d names)\n",
                     dupes.ours_median(), dupes.base_median(), index.ours_median(), secs(index_user) / ROUNDS,
                     secs(index_sys) / ROUNDS, index.base_median(), AREAS, NAMES);
    }
    print_ratio("klist_json", json.ratio(), "1.2");
    print_ratio("klist_html", html.ratio(), "1.2");
    print_ratio("klist_new", fresh.ratio(), "1.1");
    std::fprintf(stderr, "  klist: json %.3fs, html %.3fs, -L %.3fs; --new 7 %.3fs, find -newermt and cat %.3fs (medians)\n",
                 json.ours_median(), html.ours_median(), json.base_median(), fresh.ours_median(), fresh.base_median());
    if (klist_only) return 0;
    if (history_cost(root, program) != 0 || quiet_night(root, program) != 0) return 1;
    return index_long(root.parent_path() / "board_long", program);
}
