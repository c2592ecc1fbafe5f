// kdupes: files of the same content across the board's areas.
//
//   kdupes [--area N]... [--min-size BYTES] [--json] [--version]
//
// Reads the profile beside it (and the area control file it names) as
// Kestrel does, looks at every plain file of every area but the junk area
// (files without an entry too; FILES.BBS and the other files Kestrel and its
// neighbours keep beside it are left out) and reports each group of two or
// more files with the same bytes: the size, the SHA-256, and per file its
// area, its name as the host spells it and the first line of its
// description.  One file reached under two names (a hard or a symbolic link)
// is one file: its other names are shown as links of it, never as copies.
//
// Files are compared by size first; files whose size occurs more than once
// by a fast hash (XXH3) of their first and last 64 KiB; only files that are
// still alike then are read whole for their SHA-256.  The hashes are kept in
// KESTREL.HSH beside the program, keyed by device, inode, size, modification
// and status-change time, so that the next run reads only what changed.
//
// Exit 0 when there are no copies, 1 when there are, 2 on an error (a usage
// or profile error, an area or a file that could not be read: the report
// then shows what could be read).  Nothing of the board is changed.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <xxhash.h>

#include "core/area_files.h"
#include "core/settings.h"
#include "core/tables.h"
#include "core/text.h"
#include "listing/filesbbs_read.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dosfile.h"
#include "platform/dosfs.h"
#include "platform/filesafe.h"
#include "platform/filescan.h"
#include "platform/process.h"
#include "startup/profile.h"
#include "startup/headless.h"

namespace {

const int64_t EDGE = 64 * 1024;  // the fast hash reads this much at each end
const char* const CACHE_NAME = "KESTREL.HSH";
const char* const CACHE_TEMP = "KESTREL$.HSH";

// Large tables in memory of their own (filled with a few faults, not one
// per page); small ones from the heap.
template <class T>
struct table_alloc {
    using value_type = T;
    static constexpr size_t LARGE = size_t(1) << 20;
    table_alloc() = default;
    template <class U>
    table_alloc(const table_alloc<U>&) {}
    T* allocate(size_t n) {
        size_t bytes = n * sizeof(T);
        if (bytes < LARGE) return static_cast<T*>(::operator new(bytes));
        if (void* p = scan_table_alloc(bytes)) return static_cast<T*>(p);
        throw std::bad_alloc();
    }
    void deallocate(T* p, size_t n) {
        size_t bytes = n * sizeof(T);
        if (bytes < LARGE) ::operator delete(p);
        else scan_table_free(p, bytes);
    }
    friend bool operator==(const table_alloc&, const table_alloc&) { return true; }
};
template <class T>
using table = std::vector<T, table_alloc<T>>;

// A directory walked: its host path, the host's name of its FILES.BBS, and
// the first area over it.
struct walked_dir {
    std::string host, filesbbs;
    int area;
};

// A file of the board: one inode, reached under one or more names.  Its
// identity (device, inode, size and times) is that of its own name; its
// hashes are a record of the old cache or one made by this run.
struct board_file {
    uint32_t first = 0, count = 0;  // its names: names[first ...], its own name (no link) first
    uint32_t hashes = 0;            // NO_HASHES, an old record, or MADE | a record made now
    bool unreadable = false;
    bool keep = true;     // its hashes may go into the cache
    bool wanted = false;  // its SHA-256 is needed
    bool shared = false;  // another file has its size
};
const uint32_t NO_HASHES = 0xFFFFFFFFu, MADE = 0x80000000u;

struct options {
    std::vector<std::string> areas;
    int64_t min_size = 1;
    bool json = false;
};

std::vector<walked_dir> dirs;
// The names of the board's files (each tagged with its directory), in the
// order of the walk and then file by file (see gather_files); their text
// lies in name_text, one after the other.
table<scan_entry> names;
std::basic_string<char, std::char_traits<char>, table_alloc<char>> name_text;
// The files, in the order of device and inode.
table<board_file> files;
bool had_error = false;

const scan_entry& own_name(const board_file& f) { return names[f.first]; }
std::string_view name_of(const scan_entry& n) { return {name_text.data() + n.name_at, n.name_len}; }
const char* name_cstr(const scan_entry& n) { return name_text.data() + n.name_at; }
int area_of(const scan_entry& n) { return dirs[n.tag].area; }

void note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void note(const char* fmt, ...) {
    std::fputs("kdupes: ", stderr);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
}

// Board text for the terminal: UTF-8, and control bytes of uploaders'
// names and descriptions never raw.
std::string shown_text(std::string_view s) { return escape_control_bytes(utf8_from_board_text(s)); }
void append_shown(std::string& out, std::string_view s) {
    for (char c : s)
        if (c < 0x20 || c > 0x7e) {  // printable ASCII stands as it is
            out += shown_text(s);
            return;
        }
    out += s;
}

std::string area_number(int a) { return txt_strip(filearea[a].number, 'B', ' '); }

// Whether two names are equal but for the case of ASCII letters.
bool same_name(std::string_view a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (ascii_upper(a[i]) != b[i]) return false;
    return true;
}

// FILES.BBS and the files that Kestrel and its neighbours keep beside it,
// and the hash cache (its temporary file is one of KESTREL$.*).
bool excluded_name(std::string_view name) {
    if (name.size() > 12 || !std::strchr("FfDdKk", name[0])) return false;
    return area_own_file(name) || same_name(name, CACHE_NAME);
}

void usage(FILE* to) {
    std::fprintf(to,
                 "Usage: kdupes [--area N]... [--min-size BYTES] [--json] [--version]\n"
                 "  Reports the files of the same content in the areas of the KESTREL.PRO beside it;\n"
                 "  changes nothing on the board.  Exit 0: no copies; 1: copies; 2: an error.\n");
}

// A start without a profile: the usage, and where to begin (as the other
// programs say it).
void show_the_way() {
    usage(stdout);
    print_model_profile_line();
    std::fflush(stdout);
}

// As many threads as the machine has cores, up to four.
size_t worker_count(size_t jobs) {
    size_t n = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), 4);
    return std::max<size_t>(1, std::min(n, jobs));
}

// Runs work(i) for every i below n in `threads` threads, each taking the
// next i as it is done with one.
template <class Fn>
void in_threads(size_t n, size_t threads, Fn work) {
    std::atomic<size_t> next{0};
    auto run = [&](size_t t) {
        for (size_t i; (i = next.fetch_add(1)) < n;) work(t, i);
    };
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t) helpers.emplace_back(run, t);
    run(0);
    for (auto& t : helpers) t.join();
}

// ---- the walk over the areas ----------------------------------------------

void walk_areas(const options& o, size_t expected) {
    // The directories first, each once (two areas over one directory: its
    // files are looked at once).
    std::set<std::pair<uint64_t, uint64_t>> dirs_seen;
    std::vector<std::string> dos_dirs;
    for (int a = 0; a < num_filearea; ++a) {
        std::string dir = filearea[a].path;
        if (dir.empty()) continue;
        std::string number = area_number(a);
        if (!o.areas.empty()) {
            bool wanted = false;
            for (auto& w : o.areas) wanted = wanted || txt_upper(w) == txt_upper(number);
            if (!wanted) continue;
        } else if (JUNK_FILEAREA == filearea[a].number) {
            continue;
        }
        dir = txt_upper(dir);
        if (dir.back() != '\\') dir += '\\';
        walked_dir w{"", "", a};
        uint64_t dev = 0, ino = 0;
        if (scan_dir_identity(dir, w.host, &dev, &ino) != 0) {
            note("area %s: %s: %s", number.c_str(), dir.c_str(), scan_error_text());
            had_error = true;
            continue;
        }
        if (!dirs_seen.emplace(dev, ino).second) continue;
        dirs.push_back(std::move(w));
        dos_dirs.push_back(dir);
    }
    // Their files, looked at by several threads (the look at each file is a
    // call to the system); each directory's names go into the one table
    // together, in whatever order the directories are done.
    names.reserve(std::max<size_t>(expected, 1024));
    name_text.reserve(names.capacity() * 16);
    std::vector<std::string> failed(dirs.size());
    size_t threads = worker_count(dirs.size());
    struct scratch {
        std::vector<scan_entry> found;
        std::string text;
    };
    std::vector<scratch> scratches(threads);
    std::mutex table;
    const int64_t least = std::max<int64_t>(o.min_size, 1);
    in_threads(dirs.size(), threads, [&](size_t t, size_t d) {
        scratch& s = scratches[t];
        s.found.clear();
        s.text.clear();
        walked_dir& w = dirs[d];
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
        uint64_t base = name_text.size();
        name_text.append(s.text.data(), s.text.size());
        for (size_t k = 0; k < kept; ++k) {
            names.push_back(s.found[k]);
            names.back().name_at += base;
        }
    });
    for (size_t d = 0; d < dirs.size(); ++d)
        if (!failed[d].empty()) {
            note("area %s: %s: %s", area_number(dirs[d].area).c_str(), dos_dirs[d].c_str(), failed[d].c_str());
            had_error = true;
        }
}

// The names by file: a file's own name first (before links to it), then
// by area and name; the files in the order of device and inode.  The names
// are put in that order too, so that what follows reads them in the order
// it goes through the files.
void gather_files() {
    struct name_key {
        uint64_t dev, ino;
        uint32_t at;
    };
    table<name_key> order(names.size());
    for (size_t i = 0; i < names.size(); ++i) order[i] = name_key{names[i].dev, names[i].ino, uint32_t(i)};
    std::sort(order.begin(), order.end(), [](const name_key& x, const name_key& y) {
        return x.dev != y.dev ? x.dev < y.dev : x.ino != y.ino ? x.ino < y.ino : x.at < y.at;
    });
    files.reserve(names.size());
    for (size_t i = 0; i < order.size();) {
        size_t j = i + 1;
        while (j < order.size() && order[j].dev == order[i].dev && order[j].ino == order[i].ino) ++j;
        if (j - i > 1)
            std::sort(order.begin() + long(i), order.begin() + long(j), [](const name_key& a, const name_key& b) {
                const scan_entry &x = names[a.at], &y = names[b.at];
                if (x.via_link != y.via_link) return !x.via_link;
                return area_of(x) != area_of(y) ? area_of(x) < area_of(y) : name_of(x) < name_of(y);
            });
        board_file f;
        f.first = uint32_t(i);
        f.count = uint32_t(j - i);
        f.hashes = NO_HASHES;
        files.push_back(f);
        i = j;
    }
    table<scan_entry> sorted(names.size());
    for (size_t k = 0; k < order.size(); ++k) sorted[k] = names[order[k].at];
    names.swap(sorted);
}

// ---- the cache ---------------------------------------------------------------
//
// KESTREL.HSH: a header (the magic "KESTRELH", the format, the record size,
// the count of records, an XXH3 of the records) and fixed-size records in
// the order of device and inode, in the byte order of the machine that wrote
// it (the format number tells another order from this one's).

const uint32_t CACHE_FORMAT = 1;
const uint32_t HAS_QUICK = 1, HAS_SHA = 2;

struct cache_record {
    uint64_t dev, ino;
    int64_t size, mtime_ns, ctime_ns;
    uint32_t flags, pad;
    uint64_t quick;
    unsigned char sha[32];
};
static_assert(sizeof(cache_record) == 88, "the record is written as it lies in memory");

struct cache_header {
    char magic[8];
    uint32_t format, record_size;
    uint64_t count, check;
};
static_assert(sizeof(cache_header) == 32, "the header is written as it lies in memory");

bool record_less(const cache_record& x, const cache_record& y) { return x.dev != y.dev ? x.dev < y.dev : x.ino < y.ino; }

// The old cache as read (its records stay where they were read, from
// data[sizeof(cache_header)] on, and the files of this run point at them),
// and the records this run makes.
struct cache_state {
    bool usable = false;  // the home may be written: the cache is read and kept
    std::string home, path;
    table<unsigned char> data;
    size_t count = 0;
    bool whole = false;   // the old cache was read whole
    const unsigned char* bytes(size_t k) const {
        return data.data() + sizeof(cache_header) + k * sizeof(cache_record);
    }
    cache_record at(size_t k) const {
        cache_record r;
        std::memcpy(&r, bytes(k), sizeof r);
        return r;
    }
    // The identity of record k.
    void key(size_t k, uint64_t& dev, uint64_t& ino) const {
        std::memcpy(&dev, bytes(k) + offsetof(cache_record, dev), 8);
        std::memcpy(&ino, bytes(k) + offsetof(cache_record, ino), 8);
    }
};
cache_state cache;
std::vector<cache_record> made;  // the records of hashes made by this run

const unsigned char* record_bytes(uint32_t h) {
    if (h & MADE) return reinterpret_cast<const unsigned char*>(&made[h & ~MADE]);
    return cache.bytes(h);
}
uint32_t flags_of(const board_file& f) {
    if (f.hashes == NO_HASHES) return 0;
    uint32_t v;
    std::memcpy(&v, record_bytes(f.hashes) + offsetof(cache_record, flags), 4);
    return v;
}
bool has_quick(const board_file& f) { return flags_of(f) & HAS_QUICK; }
bool has_sha(const board_file& f) { return flags_of(f) & HAS_SHA; }
uint64_t quick_of(const board_file& f) {
    if (f.hashes == NO_HASHES) return 0;
    uint64_t v;
    std::memcpy(&v, record_bytes(f.hashes) + offsetof(cache_record, quick), 8);
    return v;
}
const unsigned char* sha_of(const board_file& f) { return record_bytes(f.hashes) + offsetof(cache_record, sha); }
int64_t size_of(const board_file& f) { return own_name(f).size; }

// The file's own record, to be changed: a record of the old cache is
// copied first.
cache_record& made_record(board_file& f) {
    if (f.hashes != NO_HASHES && (f.hashes & MADE)) return made[f.hashes & ~MADE];
    cache_record r{};
    if (f.hashes != NO_HASHES) {
        std::memcpy(&r, record_bytes(f.hashes), sizeof r);
    } else {
        const scan_entry& e = own_name(f);
        r.dev = e.dev;
        r.ino = e.ino;
        r.size = e.size;
        r.mtime_ns = e.mtime_ns;
        r.ctime_ns = e.ctime_ns;
    }
    made.push_back(r);
    f.hashes = MADE | uint32_t(made.size() - 1);
    return made.back();
}

// Reads the cache; anything but a whole cache of this format is dropped
// with a note (the run then reads every file it needs).
void read_cache(cache_state& c) {
    auto& data = c.data;
    // Read straight into the table its records are used from.
    std::string host;
    scan_file f;
    int64_t size = 0;
    bool opened = false;
    if (!dos_to_host(c.path, host, true)) {
        dos_errno = DOSERR_FILE_NOT_FOUND;
    } else {
        size_t slash = host.rfind('/');
        opened = scan_open_whole(host.substr(0, slash), host.substr(slash + 1), &f, &size) == 0;
    }
    if (opened) {
        data.resize(size_t(size));
        long got = size ? scan_read_at(&f, data.data(), size_t(size), 0) : 0;
        scan_close(&f);
        if (got >= 0) data.resize(size_t(got));  // a cache cut short meanwhile reads as truncated
        opened = got >= 0;
    }
    if (!opened) {
        if (dos_errno == DOSERR_FILE_NOT_FOUND) note("no hash cache %s yet: it is made now", c.path.c_str());
        else note("the hash cache %s cannot be read (%s): it is made anew", c.path.c_str(), scan_error_text());
        data = {};
        return;
    }
    const char* why = nullptr;
    cache_header h{};
    if (data.size() < sizeof h) {
        why = "is truncated";
    } else {
        std::memcpy(&h, data.data(), sizeof h);
        size_t body = data.size() - sizeof h;
        if (std::memcmp(h.magic, "KESTRELH", 8) != 0) why = "is no hash cache (corrupt)";
        else if (h.format != CACHE_FORMAT || h.record_size != sizeof(cache_record)) why = "is of another format";
        else if (h.count > body / sizeof(cache_record)) why = "is truncated";
        else if (body != h.count * sizeof(cache_record)) why = "is corrupt";
        else if (XXH3_64bits(data.data() + sizeof h, body) != h.check) why = "is corrupt";
        else if (h.count >= MADE) why = "is of another format";  // more records than a run can point at
    }
    if (why) {
        note("the hash cache %s %s: it is made anew", c.path.c_str(), why);
        data = {};
        return;
    }
    c.count = size_t(h.count);
    // This program writes the records in order; any other order is put right.
    bool sorted = true;
    uint64_t pdev = 0, pino = 0;
    for (size_t k = 0; k < c.count && sorted; ++k) {
        uint64_t dev, ino;
        c.key(k, dev, ino);
        sorted = k == 0 || dev > pdev || (dev == pdev && ino >= pino);
        pdev = dev;
        pino = ino;
    }
    if (!sorted) {
        std::vector<cache_record> v(c.count);
        std::memcpy(v.data(), data.data() + sizeof h, c.count * sizeof(cache_record));
        std::sort(v.begin(), v.end(), record_less);
        std::memcpy(data.data() + sizeof h, v.data(), c.count * sizeof(cache_record));
    }
    c.whole = true;
}

bool same_key(const cache_record& r, const scan_entry& e) {
    return r.dev == e.dev && r.ino == e.ino && r.size == e.size && r.mtime_ns == e.mtime_ns && r.ctime_ns == e.ctime_ns;
}

// Files whose key is unchanged take their hashes from the cache (both are
// in the order of device and inode).
size_t apply_cache(const cache_state& c) {
    size_t used = 0, k = 0;
    for (board_file& f : files) {
        const scan_entry& e = own_name(f);
        uint64_t dev = 0, ino = 0;
        while (k < c.count) {
            c.key(k, dev, ino);
            if (dev != e.dev ? dev > e.dev : ino >= e.ino) break;
            ++k;
        }
        if (k == c.count) break;
        if (dev != e.dev || ino != e.ino) continue;
        cache_record r = c.at(k);
        if (!same_key(r, e)) continue;
        f.hashes = uint32_t(k);
        if (r.flags & (HAS_QUICK | HAS_SHA)) ++used;
    }
    return used;
}

// The records of the new cache, in order: the files of this run whose
// hashes may be kept, and with `partial` the old records of files this run
// did not look at.
template <class Fn>
void new_records(const cache_state& c, bool partial, int64_t started_ns, Fn put) {
    // A file changed within the last seconds could change again within the
    // same tick of its file system's clock, unseen by the key: its hashes
    // are not kept until it has rested.
    const int64_t rested = started_ns - int64_t(3) * 1000000000;
    size_t k = 0;
    for (const board_file& f : files) {
        const scan_entry& e = own_name(f);
        uint64_t dev = 0, ino = 0;
        for (; k < c.count; ++k) {
            c.key(k, dev, ino);
            if (dev != e.dev ? dev > e.dev : ino >= e.ino) break;
            if (partial) put(c.at(k));
        }
        if (k < c.count && dev == e.dev && ino == e.ino) ++k;  // replaced or dropped
        uint32_t flags = flags_of(f);
        if (f.unreadable || !f.keep || !(flags & (HAS_QUICK | HAS_SHA)) || e.mtime_ns >= rested) continue;
        cache_record r{};
        r.dev = e.dev;
        r.ino = e.ino;
        r.size = e.size;
        r.mtime_ns = e.mtime_ns;
        r.ctime_ns = e.ctime_ns;
        r.flags = flags & (HAS_QUICK | HAS_SHA);
        r.quick = quick_of(f);
        if (flags & HAS_SHA) std::memcpy(r.sha, sha_of(f), 32);
        put(r);
    }
    for (; k < c.count; ++k)
        if (partial) put(c.at(k));
}

// Writes the new cache through a temporary file and a rename, under the
// home directory's lock, so that two runs at once leave one of their caches
// whole; a cache that would not change is not written.
void write_cache(const cache_state& c, bool partial, int64_t started_ns) {
    if (c.whole) {
        size_t n = 0;
        bool same = true;
        new_records(c, partial, started_ns, [&](const cache_record& r) {
            same = same && n < c.count && std::memcmp(&r, c.bytes(n), sizeof r) == 0;
            ++n;
        });
        if (same && n == c.count) return;
    }
    std::vector<cache_record> out;
    out.reserve(files.size());
    new_records(c, partial, started_ns, [&](const cache_record& r) { out.push_back(r); });
    cache_header h{};
    std::memcpy(h.magic, "KESTRELH", 8);
    h.format = CACHE_FORMAT;
    h.record_size = sizeof(cache_record);
    h.count = out.size();
    h.check = XXH3_64bits(out.data(), out.size() * sizeof(cache_record));

    dos_lock lock;
    if (dos_lock_dir(c.home, 10000, &lock) != 0) {
        note("the hash cache %s is not written: %s is %s", c.path.c_str(), c.home.c_str(), dos_error_text());
        return;
    }
    std::string tmp = c.home + CACHE_TEMP;
    int slot = proc_cleanup_add(tmp);
    dos_file* f = dos_fopen(tmp, "wb");
    bool ok = f != nullptr;
    if (ok) {
        ok = dos_fwrite(&h, sizeof h, 1, f) == 1;
        if (ok && !out.empty()) ok = dos_fwrite(out.data(), sizeof(cache_record), out.size(), f) == out.size();
        ok = dos_fcommit(f) == 0 && ok;
        ok = dos_fclose(f) == 0 && ok;
    }
    if (ok) ok = dos_replace(tmp, c.path) == 0;
    if (!ok) {
        note("the hash cache %s could not be written (DOS error %d)", c.path.c_str(), dos_errno);
        dos_remove(tmp);
    }
    if (slot >= 0) proc_cleanup_drop(slot);
    dos_unlock(&lock);
}

// ---- hashing -------------------------------------------------------------------

struct progress {
    bool on = false;
    uint64_t files_total = 0, bytes_total = 0, files_done = 0, bytes_done = 0;
    int64_t last_ns = 0;
    bool shown = false;
    void show(bool force) {
        if (!on) return;
        int64_t now = scan_steady_ns();
        if (!force && shown && now - last_ns < 100000000) return;  // ten times a second at most
        last_ns = now;
        shown = true;
        std::fprintf(stderr, "\rkdupes: %" PRIu64 " of %" PRIu64 " files, %" PRIu64 " of %" PRIu64 " MB hashed\033[K",
                     files_done, files_total, bytes_done >> 20, (bytes_total + (1 << 20) - 1) >> 20);
        std::fflush(stderr);
    }
    void clear() {
        if (!shown) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
};

// The hash functions and the buffer, made when the first file is read (a
// run that finds every hash in its cache never sets up the library).
struct hasher {
    EVP_MD* md = nullptr;
    EVP_MD_CTX* ctx = nullptr;
    std::vector<unsigned char> buf;
    uint64_t files_read = 0, bytes_read = 0;
    void ready() {
        if (ctx) return;
        md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        ctx = EVP_MD_CTX_new();
        buf.resize(1 << 20);
    }
    ~hasher() {
        EVP_MD_CTX_free(ctx);
        EVP_MD_free(md);
    }
};

// A file that could not be read is left out of the report, with a note.
void lost(board_file& f, const char* why) {
    note("area %s: %s cannot be read: %s", area_number(area_of(own_name(f))).c_str(),
         shown_text(name_of(own_name(f))).c_str(), why);
    f.unreadable = true;
    had_error = true;
}

// The fast hash; a file no larger than both ends together is read whole
// once, and its SHA-256 taken from the same bytes.
void quick_hash(board_file& f, hasher& h, progress& p) {
    h.ready();
    const scan_entry& n = own_name(f);
    scan_file sf;
    if (scan_open(dirs[n.tag].host, name_cstr(n), n, &sf) != 0) return lost(f, scan_error_text());
    int64_t size = n.size;
    uint64_t quick = 0;
    unsigned char sha[32];
    bool whole = size <= 2 * EDGE;
    if (whole) {
        long got = scan_read_at(&sf, h.buf.data(), size_t(size), 0);
        if (got != size) {
            scan_close(&sf);
            return lost(f, got < 0 ? scan_error_text() : "it shrank while it was read");
        }
        quick = XXH3_64bits(h.buf.data(), size_t(size));
        unsigned int len = 0;
        EVP_DigestInit_ex(h.ctx, h.md, nullptr);
        EVP_DigestUpdate(h.ctx, h.buf.data(), size_t(size));
        EVP_DigestFinal_ex(h.ctx, sha, &len);
    } else {
        long head = scan_read_at(&sf, h.buf.data(), size_t(EDGE), 0);
        long tail = head == EDGE ? scan_read_at(&sf, h.buf.data() + EDGE, size_t(EDGE), size - EDGE) : 0;
        if (head != EDGE || tail != EDGE) {
            scan_close(&sf);
            return lost(f, head < 0 || tail < 0 ? scan_error_text() : "it shrank while it was read");
        }
        quick = XXH3_64bits(h.buf.data(), size_t(2 * EDGE));
    }
    cache_record& r = made_record(f);
    r.quick = quick;
    r.flags |= HAS_QUICK;
    if (whole) {
        std::memcpy(r.sha, sha, 32);
        r.flags |= HAS_SHA;
    }
    f.keep = scan_unchanged(&sf, n);
    scan_close(&sf);
    uint64_t bytes = uint64_t(std::min<int64_t>(size, 2 * EDGE));
    ++h.files_read;
    h.bytes_read += bytes;
    ++p.files_done;
    p.bytes_done += bytes;
    p.show(false);
}

void sha_hash(board_file& f, hasher& h, progress& p) {
    h.ready();
    const scan_entry& n = own_name(f);
    scan_file sf;
    if (scan_open(dirs[n.tag].host, name_cstr(n), n, &sf) != 0) return lost(f, scan_error_text());
    EVP_DigestInit_ex(h.ctx, h.md, nullptr);
    int64_t at = 0;
    while (at < n.size) {
        size_t want = size_t(std::min<int64_t>(int64_t(h.buf.size()), n.size - at));
        long got = scan_read_at(&sf, h.buf.data(), want, at);
        if (got <= 0) {
            scan_close(&sf);
            return lost(f, got < 0 ? scan_error_text() : "it shrank while it was read");
        }
        EVP_DigestUpdate(h.ctx, h.buf.data(), size_t(got));
        at += got;
        p.bytes_done += uint64_t(got);
        h.bytes_read += uint64_t(got);
        p.show(false);
    }
    unsigned char sha[32];
    unsigned int len = 0;
    EVP_DigestFinal_ex(h.ctx, sha, &len);
    cache_record& r = made_record(f);
    std::memcpy(r.sha, sha, 32);
    r.flags |= HAS_SHA;
    f.keep = f.keep && scan_unchanged(&sf, n);
    scan_close(&sf);
    ++h.files_read;
    ++p.files_done;
    p.show(false);
}

// ---- the groups ----------------------------------------------------------------

// The files in the order of size and fast hash: the ones of a size that
// occurs once stand alone; the others are alike when their fast hashes are
// equal too.
struct like_key {
    int64_t size;
    uint64_t quick;
    uint32_t file;
};
bool like_less(const like_key& x, const like_key& y) {
    return x.size != y.size ? x.size < y.size : x.quick != y.quick ? x.quick < y.quick : x.file < y.file;
}

// A group of the report: files of one content (or one file under several
// names), by the area and name of their own names.
struct group {
    uint32_t from, to;  // members[from, to)
};
std::vector<uint32_t> members;

bool file_less(uint32_t a, uint32_t b) {
    const scan_entry &x = own_name(files[a]), &y = own_name(files[b]);
    return area_of(x) != area_of(y) ? area_of(x) < area_of(y) : name_of(x) < name_of(y);
}

// Finds the groups: hashes what it must (files alike by size by their fast
// hash, files alike by both, and files under several names, by SHA-256),
// then gathers the files of equal size and SHA-256.
std::vector<group> find_groups(hasher& h, progress& p) {
    table<like_key> like(files.size());
    for (size_t i = 0; i < files.size(); ++i) like[i] = like_key{size_of(files[i]), quick_of(files[i]), uint32_t(i)};
    std::sort(like.begin(), like.end(), like_less);
    size_t unhashed = 0;
    for (size_t i = 0; i < like.size();) {
        size_t j = i + 1;
        while (j < like.size() && like[j].size == like[i].size) ++j;
        if (j - i > 1)
            for (size_t k = i; k < j; ++k) {
                board_file& f = files[like[k].file];
                f.shared = true;
                if (!has_quick(f)) {
                    ++unhashed;
                    p.files_total += 1;
                    p.bytes_total += uint64_t(std::min<int64_t>(size_of(f), 2 * EDGE));
                }
            }
        i = j;
    }
    p.show(true);
    if (unhashed) {
        for (board_file& f : files)  // in the order of the inodes, near that of the disk
            if (f.shared && !has_quick(f)) quick_hash(f, h, p);
        for (like_key& k : like) k.quick = quick_of(files[k.file]);
        std::sort(like.begin(), like.end(), like_less);
    }

    // Files alike by size and the fast hash are read whole, and so is a
    // file reached under several names (the report shows its SHA-256).
    auto alike = [](const board_file& f) { return f.shared && !f.unreadable && has_quick(f); };
    std::vector<std::pair<uint32_t, uint32_t>> runs;  // of like, two or more alike files each
    for (size_t i = 0; i < like.size();) {
        size_t j = i + 1, n = alike(files[like[i].file]);
        for (; j < like.size() && like[j].size == like[i].size && like[j].quick == like[i].quick; ++j)
            n += alike(files[like[j].file]);
        if (n > 1) {
            runs.emplace_back(uint32_t(i), uint32_t(j));
            for (size_t k = i; k < j; ++k)
                if (alike(files[like[k].file])) files[like[k].file].wanted = true;
        }
        i = j;
    }
    for (board_file& f : files) {
        if (f.count > 1) f.wanted = true;
        if (f.wanted && !f.unreadable && !has_sha(f)) {
            p.files_total += 1;
            p.bytes_total += uint64_t(size_of(f));
        }
    }
    for (board_file& f : files)
        if (f.wanted && !f.unreadable && !has_sha(f)) sha_hash(f, h, p);
    p.show(true);
    p.clear();

    // The groups: within each run, files of equal SHA-256 (two or more, or
    // one file under several names); then the files under several names
    // that are in no run.
    std::vector<group> groups;
    std::vector<bool> placed(files.size());
    std::vector<uint32_t> same;
    auto sha_less = [](uint32_t a, uint32_t b) { return std::memcmp(sha_of(files[a]), sha_of(files[b]), 32) < 0; };
    for (auto [from, to] : runs) {
        same.clear();
        for (size_t k = from; k < to; ++k) {
            const board_file& f = files[like[k].file];
            if (alike(f) && has_sha(f)) same.push_back(like[k].file);
        }
        std::sort(same.begin(), same.end(), sha_less);
        for (size_t i = 0; i < same.size();) {
            size_t j = i + 1;
            while (j < same.size() && !sha_less(same[i], same[j])) ++j;
            if (j - i > 1 || files[same[i]].count > 1) {
                uint32_t at = uint32_t(members.size());
                for (size_t k = i; k < j; ++k) {
                    members.push_back(same[k]);
                    placed[same[k]] = true;
                }
                groups.push_back(group{at, uint32_t(members.size())});
            }
            i = j;
        }
    }
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i].count > 1 && !placed[i] && !files[i].unreadable && has_sha(files[i])) {
            members.push_back(uint32_t(i));
            groups.push_back(group{uint32_t(members.size() - 1), uint32_t(members.size())});
        }

    // Within a group by area and name; the groups largest first, then by
    // their first file.
    for (group& g : groups) std::sort(members.begin() + g.from, members.begin() + g.to, file_less);
    std::sort(groups.begin(), groups.end(), [&](const group& x, const group& y) {
        int64_t a = size_of(files[members[x.from]]), b = size_of(files[members[y.from]]);
        return a != b ? a > b : file_less(members[x.from], members[y.from]);
    });
    return groups;
}

// ---- the report ------------------------------------------------------------

void append_hex(std::string& s, const unsigned char* b, size_t n) {
    static const char* digits = "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) s += digits[b[i] >> 4], s += digits[b[i] & 15];
}

// The first line of the description of each name the report shows (in
// the order of `shown`), from the FILES.BBS of its directory, read only for
// those directories.
std::vector<std::string> descriptions_of(const std::vector<uint32_t>& shown) {
    std::vector<std::string> out(shown.size());
    std::vector<char> found(shown.size());  // written by several threads: no packed bits
    struct wanted_name {
        uint32_t dir;
        uint8_t len;
        char up[12];
        uint32_t place;  // in shown
        std::string_view name() const { return {up, len}; }
    };
    std::vector<wanted_name> wanted;
    wanted.reserve(shown.size());
    for (size_t k = 0; k < shown.size(); ++k) {
        const scan_entry& n = names[shown[k]];
        if (n.name_len > 12) continue;
        wanted_name w{n.tag, uint8_t(n.name_len), {}, uint32_t(k)};
        std::string_view s = name_of(n);
        for (size_t i = 0; i < s.size(); ++i) w.up[i] = ascii_upper(s[i]);
        wanted.push_back(w);
    }
    std::sort(wanted.begin(), wanted.end(), [](const wanted_name& x, const wanted_name& y) {
        return x.dir != y.dir ? x.dir < y.dir : x.name() != y.name() ? x.name() < y.name() : x.place < y.place;
    });
    // Each directory's FILES.BBS is read by one of several threads.
    std::vector<std::pair<size_t, size_t>> by_dir;  // ranges of wanted
    for (size_t from = 0; from < wanted.size();) {
        size_t to = from + 1;
        while (to < wanted.size() && wanted[to].dir == wanted[from].dir) ++to;
        by_dir.emplace_back(from, to);
        from = to;
    }
    std::vector<std::string> failed(by_dir.size());
    struct scratch {
        std::string text, spare, line, name, desc;
    };
    size_t threads = worker_count(by_dir.size());
    std::vector<scratch> scratches(threads);
    in_threads(by_dir.size(), threads, [&](size_t t, size_t r) {
        scratch& s = scratches[t];
        auto first = wanted.begin() + long(by_dir[r].first), last = wanted.begin() + long(by_dir[r].second);
        const walked_dir& dir = dirs[first->dir];
        if (dir.filesbbs.empty()) return;
        if (scan_read_whole(dir.host, dir.filesbbs, s.text) != 0) {
            failed[r] = scan_error_text();
            return;
        }
        filesbbs_cursor c = filesbbs_lines(s.text);
        std::string_view view;
        while (next_filesbbs_view(c, view, s.spare)) {
            size_t end = view.find_first_of(" \t");
            if (end == std::string_view::npos) end = view.size();
            if (end > 12 || end == 0) continue;
            char up_buf[12];
            for (size_t i = 0; i < end; ++i) up_buf[i] = ascii_upper(view[i]);
            std::string_view up(up_buf, end);
            auto at = std::lower_bound(first, last, up, [](const wanted_name& w, std::string_view u) { return w.name() < u; });
            if (at == last || at->name() != up || !is_entry_line(view)) continue;
            s.line.assign(view);
            split_entry_line(s.line, s.name, s.desc);
            std::string& desc = s.desc;
            while (!desc.empty() && std::isspace(static_cast<unsigned char>(desc.back()))) desc.pop_back();
            for (; at != last && at->name() == up; ++at)
                if (!found[at->place]) {  // the first entry of a name describes it
                    found[at->place] = true;
                    out[at->place] = desc;
                }
        }
    });
    for (size_t r = 0; r < by_dir.size(); ++r)
        if (!failed[r].empty()) {
            const walked_dir& dir = dirs[wanted[by_dir[r].first].dir];
            note("area %s: %s cannot be read: %s", area_number(dir.area).c_str(), dir.filesbbs.c_str(), failed[r].c_str());
            had_error = true;
        }
    return out;
}

int report(const options& o, const std::vector<group>& groups, const hasher& h, size_t cached) {
    std::vector<uint32_t> shown;
    for (const group& g : groups)
        for (uint32_t m = g.from; m < g.to; ++m) {
            const board_file& f = files[members[m]];
            for (uint32_t k = 0; k < f.count; ++k) shown.push_back(f.first + k);
        }
    std::vector<std::string> descs = descriptions_of(shown);
    size_t place = 0;  // of the next name in `shown`, as the loops below go
    size_t copy_groups = 0, extra_copies = 0;
    uint64_t extra_bytes = 0;
    for (const group& g : groups)
        if (g.to - g.from > 1) {
            ++copy_groups;
            extra_copies += g.to - g.from - 1;
            extra_bytes += uint64_t(size_of(files[members[g.from]])) * (g.to - g.from - 1);
        }
    if (o.json) {
        nlohmann::json out_groups = nlohmann::json::array();
        for (const group& g : groups) {
            const board_file& first = files[members[g.from]];
            nlohmann::json jfiles = nlohmann::json::array();
            for (uint32_t m = g.from; m < g.to; ++m) {
                const board_file& f = files[members[m]];
                nlohmann::json jf, links = nlohmann::json::array();
                for (uint32_t k = 0; k < f.count; ++k) {
                    const scan_entry& n = names[f.first + k];
                    nlohmann::json jn = {{"area", utf8_from_board_text(area_number(area_of(n)))},
                                         {"name", utf8_from_board_text(name_of(n))},
                                         {"description", utf8_from_board_text(descs[place++])}};
                    if (k == 0) jf = std::move(jn);
                    else links.push_back(std::move(jn));
                }
                jf["links"] = std::move(links);
                jfiles.push_back(std::move(jf));
            }
            std::string sha;
            append_hex(sha, sha_of(first), 32);
            out_groups.push_back({{"size", size_of(first)}, {"sha256", sha}, {"files", std::move(jfiles)}});
        }
        nlohmann::json doc = {
            {"groups", std::move(out_groups)},
            {"copies", {{"groups", copy_groups}, {"files", extra_copies}, {"bytes", extra_bytes}}},
            {"files", files.size()},
            {"read", {{"files", h.files_read}, {"bytes", h.bytes_read}}},
            {"cached_files", cached},
        };
        std::string text = doc.dump();
        text += '\n';
        std::fwrite(text.data(), 1, text.size(), stdout);
    } else if (!groups.empty()) {
        std::vector<std::string> area_text(static_cast<size_t>(num_filearea));  // each area's number as shown, once
        std::string text;
        for (const group& g : groups) {
            const board_file& first = files[members[g.from]];
            text += std::to_string(size_of(first));
            text += " bytes, SHA-256 ";
            append_hex(text, sha_of(first), 32);
            text += '\n';
            for (uint32_t m = g.from; m < g.to; ++m) {
                const board_file& f = files[members[m]];
                for (uint32_t k = 0; k < f.count; ++k) {
                    const scan_entry& n = names[f.first + k];
                    std::string& area = area_text[size_t(area_of(n))];
                    if (area.empty()) area = shown_text(area_number(area_of(n)));
                    text += "  ";
                    text += area;
                    text += '\t';
                    append_shown(text, name_of(n));
                    text += '\t';
                    if (k == 0) append_shown(text, descs[place]);
                    else text += "(a link to the file above)";
                    ++place;
                    text += '\n';
                }
            }
            text += '\n';
            if (text.size() > 65536) {
                std::fwrite(text.data(), 1, text.size(), stdout);
                text.clear();
            }
        }
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::printf("%zu group%s of copies: %zu file%s beyond the first of each, %" PRIu64 " bytes\n", copy_groups,
                    copy_groups == 1 ? "" : "s", extra_copies, extra_copies == 1 ? "" : "s", extra_bytes);
    }
    std::fflush(stdout);
    if (had_error) return 2;
    return copy_groups ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--json") {
            o.json = true;
        } else if (a == "--version") {
            std::printf("kdupes version %s\n", KESTREL_VERSION);
            return 0;
        } else if (a == "--help") {
            usage(stdout);
            return 0;
        } else if ((a == "--area" || a == "--min-size") && i + 1 < argc) {
            std::string v = argv[++i];
            if (a == "--area") {
                o.areas.push_back(v);
                continue;
            }
            char* end = nullptr;
            errno = 0;
            unsigned long long n = std::strtoull(v.c_str(), &end, 10);
            if (v.empty() || !std::isdigit(static_cast<unsigned char>(v[0])) || *end || errno || n > uint64_t(INT64_MAX)) {
                usage(stderr);
                return 2;
            }
            o.min_size = int64_t(n);
        } else {
            usage(stderr);
            return 2;
        }
    }
    int64_t started = scan_now_ns();
    proc_keep_freed_memory();
    dos_init();
    proc_install_signal_handlers();
    // The profile's questions: go on.
    std::string home;
    if (!open_headless({.argv0 = argv[0], .program = "kdupes", .failed_code = 2, .no_profile = show_the_way}, &home))
        return 2;
    for (auto& w : o.areas) {
        bool known = false;
        for (int a = 0; a < num_filearea; ++a) known = known || (filearea[a].path[0] && txt_upper(area_number(a)) == txt_upper(w));
        if (!known) {
            note("no area %s in %s", w.c_str(), profile_path.c_str());
            return 2;
        }
    }

    cache.home = home;
    cache.path = home + CACHE_NAME;
    cache.usable = scan_dir_writable(home);
    if (!cache.usable) note("%s cannot be written: this run keeps no hash cache", home.c_str());
    else read_cache(cache);

    // The last run's count of files tells how large the tables will be.
    walk_areas(o, cache.count + cache.count / 2);
    gather_files();
    size_t cached = cache.usable ? apply_cache(cache) : 0;

    progress p;
    p.on = scan_stderr_is_terminal();
    hasher h;
    std::vector<group> groups = find_groups(h, p);
    int code = report(o, groups, h, cached);

    if (cache.usable) write_cache(cache, !o.areas.empty() || had_error, started);
    std::fflush(stderr);
    return code;
}
