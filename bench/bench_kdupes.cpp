// kdupes over a large board: 1,023 areas, 100,000 files of 1 KB to 256 KB
// (log-uniform, about 5 GB), a tenth of them copies of others under other
// names in other areas.  Made once and kept under the work directory.
//   - kdupes_first: a run without its hash cache, beside listing the board's
//     sizes (find -printf) plus sha256sum of the files whose size occurs
//     twice or more;
//   - kdupes_cached: the next run, its cache in place and nothing changed,
//     beside the find -printf walk alone.
// The report must count exactly the copies the board was made with.
//
//   bench_kdupes <work directory> <kdupes program>
//
// Prints "NAME ratio=R goal=G" lines (R = ours / baseline, the median of
// the interleaved rounds).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <sys/statvfs.h>
#include <vector>

#include "bench/bench_common.h"

namespace fs = std::filesystem;

namespace {

const int AREAS = 1023, FILES = 100000, COPIES = FILES / 10;

std::string area_dir(int a) { return "A" + std::to_string(a); }

// Fills a buffer with bytes no other file of the board has.
void random_fill(std::string& s, std::mt19937_64& rng) {
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t v = rng();
        std::memcpy(&s[i], &v, 8);
    }
    for (; i < s.size(); ++i) s[i] = char(rng());
}

// Makes the board (unless it is there already) and returns the report's
// last line that it must give.
bool make_board(const fs::path& root, std::string& want) {
    fs::path done = root / "BOARD.DONE";
    if (fs::exists(done)) {
        std::ifstream in(done);
        std::getline(in, want);
        return !want.empty();
    }
    struct statvfs vfs;
    fs::create_directories(root);
    if (statvfs(root.c_str(), &vfs) == 0 && uint64_t(vfs.f_bavail) * vfs.f_frsize < (7ull << 30)) {
        std::fprintf(stderr, "kdupes: the board needs about 5 GB and %s has less than 7 GB free\n", root.c_str());
        return false;
    }
    std::fprintf(stderr, "  making the kdupes board (about 5 GB) under %s\n", root.c_str());
    std::mt19937_64 rng(32);
    std::uniform_real_distribution<double> log_size(std::log(1024.0), std::log(262144.0));
    struct original {
        int area;
        std::string name;
        size_t size;
        uint64_t seed;
    };
    std::vector<original> originals;
    std::vector<std::ofstream> bbs(AREAS);
    for (int a = 0; a < AREAS; ++a) {
        fs::create_directories(root / area_dir(a));
        bbs[size_t(a)].open(root / area_dir(a) / "FILES.BBS", std::ios::binary);
    }
    std::string body;
    for (int i = 0; i < FILES - COPIES; ++i) {
        original o{i % AREAS, "", size_t(std::exp(log_size(rng))), rng()};
        char name[16];
        std::snprintf(name, sizeof name, "F%06d.ZIP", i);
        o.name = name;
        body.resize(o.size);
        std::mt19937_64 content(o.seed);
        random_fill(body, content);
        make_file(root / area_dir(o.area) / o.name, body, BENCH_EPOCH + i);
        bbs[size_t(o.area)] << o.name << std::string(13 - o.name.size(), ' ') << "Upload number " << i << "\r\n";
        originals.push_back(std::move(o));
    }
    // The copies: under other names, in other areas, without entries.
    std::map<size_t, int> copied;  // original -> copies
    uint64_t bytes = 0;
    for (int c = 0; c < COPIES; ++c) {
        size_t k = size_t(rng() % originals.size());
        const original& o = originals[k];
        body.resize(o.size);
        std::mt19937_64 content(o.seed);
        random_fill(body, content);
        char name[16];
        std::snprintf(name, sizeof name, "C%06d.ZIP", c);
        int area = int((size_t(o.area) + 1 + rng() % (AREAS - 1)) % AREAS);
        make_file(root / area_dir(area) / name, body, BENCH_EPOCH + FILES + c);
        ++copied[k];
        bytes += o.size;
    }
    for (auto& b : bbs) b.close();
    char line[160];
    std::snprintf(line, sizeof line, "%zu groups of copies: %d files beyond the first of each, %llu bytes", copied.size(),
                  COPIES, static_cast<unsigned long long>(bytes));
    want = line;
    std::ofstream(done) << want << "\n";
    return true;
}

std::string last_line(const fs::path& p) {
    std::ifstream in(p);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    return last;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_kdupes <work directory> <kdupes program>\n");
        return 2;
    }
    fs::path root = fs::absolute(argv[1]), program = fs::absolute(argv[2]);
    std::string want;
    if (!make_board(root, want)) return 1;
    bench_zone();

    // The program's home: a link to it and a profile of every area.
    fs::path home = root / "home";
    fs::create_directories(home);
    {
        std::ofstream pro(home / "KESTREL.PRO", std::ios::binary);
        pro << "* benchmark: every area of the board\n";
        for (int a = 0; a < AREAS; ++a) pro << "FILEAREA " << a << " C:\\" << area_dir(a) << " Area " << a << "\n";
    }
    fs::remove(home / "kdupes");
    fs::create_symlink(program, home / "kdupes");

    // The files whose size occurs twice or more, for sha256sum.
    std::map<uintmax_t, std::vector<fs::path>> by_size;
    for (int a = 0; a < AREAS; ++a)
        for (auto& e : fs::directory_iterator(root / area_dir(a)))
            if (e.path().filename() != "FILES.BBS") by_size[e.file_size()].push_back(e.path());
    fs::path list = root / "SHARED.LST";
    {
        std::ofstream out(list, std::ios::binary);
        for (auto& [size, paths] : by_size)
            if (paths.size() > 1)
                for (auto& p : paths) out << p.string() << '\0';
    }

    std::string find = "find " + quoted(root) + " -type f -size +0 -printf '%s\\n' > /dev/null";
    std::string sums = "xargs -0 sha256sum < " + quoted(list) + " > /dev/null";
    fs::path report = root / "REPORT.TXT";
    std::string ours = "cd " + quoted(home) + " && KESTREL_DRIVES='C=" + root.string() + "' ./kdupes > " + quoted(report) +
                       " 2> /dev/null < /dev/null; test $? = 1";
    fs::path cache = home / "KESTREL.HSH";

    // Interleaved rounds: the baselines, then ours, back to back, so that a
    // slower spell of the machine falls on both; each line is the median of
    // the rounds' ratios.
    rounds first, cached;
    for (int round = 0; round < ROUNDS; ++round) {
        double walk = time_shell(find, 1), sha = time_shell(sums, 1);
        fs::remove(cache);
        double ours_first = time_shell(ours, 1);
        if (last_line(report) != want) break;
        first.add(walk + sha, ours_first);
        walk = time_shell(find, 1);
        double ours_cached = time_shell(ours, 1);
        if (last_line(report) != want) break;
        cached.add(walk, ours_cached);
    }
    if (last_line(report) != want) {
        std::fprintf(stderr, "kdupes: the report ends \"%s\", expected \"%s\"\n", last_line(report).c_str(), want.c_str());
        return 1;
    }
    print_ratio("kdupes_first", first.ratio(), "1.2");
    print_ratio("kdupes_cached", cached.ratio(), "1.5");
    std::fprintf(stderr, "  kdupes first %.3fs (find + sha256sum %.3fs), cached %.3fs (find %.3fs); medians\n",
                 first.ours_median(), first.base_median(), cached.ours_median(), cached.base_median());
    return 0;
}
