// kdupes' walk over the areas.
#include "kdupes/walk.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "core/area_files.h"
#include "core/settings.h"
#include "core/tables.h"
#include "core/text.h"
#include "kdupes/hash_cache.h"
#include "kdupes/messages.h"
#include "kdupes/threads.h"

std::string area_number(int a) { return txt_strip(filearea[a].number, 'B', ' '); }

bool same_name(std::string_view a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (ascii_upper(a[i]) != b[i]) return false;
    return true;
}

namespace {

// FILES.BBS and the files that Kestrel and its neighbours keep beside it,
// and the hash cache (its temporary file is one of KESTREL$.*).
bool excluded_name(std::string_view name) {
    if (name.size() > 12 || !std::strchr("FfDdKk", name[0])) return false;
    return area_own_file(name) || same_name(name, CACHE_NAME);
}

}  // namespace

void walk_areas(dupes_board& b, const std::vector<std::string>& areas, int64_t min_size, size_t expected) {
    // The directories first, each once (two areas over one directory: its
    // files are looked at once).
    std::set<std::pair<uint64_t, uint64_t>> dirs_seen;
    std::vector<std::string> dos_dirs;
    for (int a = 0; a < num_filearea; ++a) {
        std::string dir = filearea[a].path;
        if (dir.empty()) continue;
        std::string number = area_number(a);
        if (!areas.empty()) {
            bool wanted = false;
            for (auto& w : areas) wanted = wanted || txt_upper(w) == txt_upper(number);
            if (!wanted) continue;
        } else if (is_junk_area(a)) {
            continue;
        }
        dir = txt_upper(dir);
        if (dir.back() != '\\') dir += '\\';
        walked_dir w{"", "", a};
        uint64_t dev = 0, ino = 0;
        if (scan_dir_identity(dir, w.host, &dev, &ino) != 0) {
            note("area %s: %s: %s", number.c_str(), dir.c_str(), scan_error_text());
            b.had_error = true;
            continue;
        }
        if (!dirs_seen.emplace(dev, ino).second) continue;
        b.dirs.push_back(std::move(w));
        dos_dirs.push_back(dir);
    }
    // Their files, looked at by several threads (the look at each file is a
    // call to the system); each directory's names go into the one table
    // together, in whatever order the directories are done.
    b.names.reserve(std::max<size_t>(expected, 1024));
    b.name_text.reserve(b.names.capacity() * 16);
    std::vector<std::string> failed(b.dirs.size());
    size_t threads = worker_count(b.dirs.size());
    struct scratch {
        std::vector<scan_entry> found;
        std::string text;
    };
    std::vector<scratch> scratches(threads);
    std::mutex table;
    const int64_t least = std::max<int64_t>(min_size, 1);
    in_threads(b.dirs.size(), threads, [&](size_t t, size_t d) {
        scratch& s = scratches[t];
        s.found.clear();
        s.text.clear();
        walked_dir& w = b.dirs[d];
        if (scan_plain_files(w.host, s.found, s.text) != 0) {
            failed[d] = scan_error_text();
            return;
        }
        size_t kept = 0;
        for (scan_entry& e : s.found) {
            std::string_view name(s.text.data() + e.name_at, e.name_len);
            if (excluded_name(name)) {
                if (same_name(name, "FILES.BBS") && (w.filesbbs.empty() || name == "FILES.BBS")) w.filesbbs = name;
                continue;
            }
            if (e.size < least) continue;
            e.tag = uint32_t(d);
            s.found[kept++] = e;
        }
        std::lock_guard<std::mutex> hold(table);
        uint64_t base = b.name_text.size();
        b.name_text.append(s.text.data(), s.text.size());
        for (size_t k = 0; k < kept; ++k) {
            b.names.push_back(s.found[k]);
            b.names.back().name_at += base;
        }
    });
    for (size_t d = 0; d < b.dirs.size(); ++d)
        if (!failed[d].empty()) {
            note("area %s: %s: %s", area_number(b.dirs[d].area).c_str(), dos_dirs[d].c_str(), failed[d].c_str());
            b.had_error = true;
        }
}

// The names are put in the order of the files too, so that what follows
// reads them in the order it goes through the files.
void gather_files(dupes_board& b) {
    struct name_key {
        uint64_t dev, ino;
        uint32_t at;
    };
    const table<scan_entry>& names = b.names;
    table<name_key> order(names.size());
    for (size_t i = 0; i < names.size(); ++i) order[i] = name_key{names[i].dev, names[i].ino, uint32_t(i)};
    std::sort(order.begin(), order.end(), [](const name_key& x, const name_key& y) {
        return x.dev != y.dev ? x.dev < y.dev : x.ino != y.ino ? x.ino < y.ino : x.at < y.at;
    });
    b.files.reserve(names.size());
    for (size_t i = 0; i < order.size();) {
        size_t j = i + 1;
        while (j < order.size() && order[j].dev == order[i].dev && order[j].ino == order[i].ino) ++j;
        if (j - i > 1)
            std::sort(order.begin() + long(i), order.begin() + long(j), [&](const name_key& u, const name_key& v) {
                const scan_entry &x = names[u.at], &y = names[v.at];
                if (x.via_link != y.via_link) return !x.via_link;
                return b.area_of(x) != b.area_of(y) ? b.area_of(x) < b.area_of(y) : b.name_of(x) < b.name_of(y);
            });
        board_file f;
        f.first = uint32_t(i);
        f.count = uint32_t(j - i);
        f.hashes = NO_HASHES;
        b.files.push_back(f);
        i = j;
    }
    table<scan_entry> sorted(names.size());
    for (size_t k = 0; k < order.size(); ++k) sorted[k] = names[order[k].at];
    b.names.swap(sorted);
}
