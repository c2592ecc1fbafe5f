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
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <xxhash.h>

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
#include "startup/areactl.h"
#include "startup/profile.h"
#include "startup/startup.h"

namespace {

const int64_t EDGE = 64 * 1024;  // the fast hash reads this much at each end
const char* const CACHE_NAME = "KESTREL.HSH";
const char* const CACHE_TEMP = "KESTREL$.HSH";

// One name of a file in an area, as the walk found it.
struct board_name {
    scan_entry e;  // the name as the host spells it, and the file's identity
    int area;      // index into filearea
    int dir;       // index into the directories walked
};

// A file of the board: one inode, reached under one or more names.
struct board_file {
    int first = 0, count = 0;  // its names: by_file[first ...], its own name (no link) first
    uint64_t dev = 0, ino = 0;   // its identity, as the walk saw it under its own name
    int64_t size = 0, mtime_ns = 0, ctime_ns = 0;
    bool has_quick = false, has_sha = false;
    bool unreadable = false;
    bool keep = true;     // its hashes may go into the cache
    bool wanted = false;  // its SHA-256 is needed
    uint64_t quick = 0;   // XXH3 of the first and last 64 KiB (the whole file when smaller)
    unsigned char sha[32]{};
};

// A directory walked: its host path, the host's name of its FILES.BBS, and
// the first area over it.
struct walked_dir {
    std::string host, filesbbs;
    int area;
};

struct options {
    std::vector<std::string> areas;
    int64_t min_size = 1;
    bool json = false;
};

std::vector<walked_dir> dirs;
std::vector<board_name> names;
std::vector<int> by_file;  // indices of names, file by file
std::vector<board_file> files;  // in the order of device and inode
bool had_error = false;

const board_name& own_name(const board_file& f) { return names[size_t(by_file[size_t(f.first)])]; }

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
std::string shown_text(const std::string& s) { return escape_control_bytes(utf8_from_board_text(s)); }

std::string area_number(int a) { return txt_strip(filearea[a].number, 'B', ' '); }

// Whether two names are equal but for the case of ASCII letters.
bool same_name(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (ascii_upper(a[i]) != b[i]) return false;
    return true;
}

// FILES.BBS and the files that Kestrel and its neighbours keep beside it.
bool excluded_name(const std::string& name) {
    static const char* const kept[] = {"FILES.BBS", "FILES.BAK", "DESCRIPT.ION", "FILES.LNG", "KESTREL$.TMP",
                                       "KESTREL$.OLD", CACHE_NAME, CACHE_TEMP};
    if (name.size() > 12 || !std::strchr("FfDdKk", name[0])) return false;
    for (const char* k : kept)
        if (same_name(name, k)) return true;
    return false;
}

[[noreturn]] void profile_exit(int) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(2);
}

void usage(FILE* to) {
    std::fprintf(to,
                 "Usage: kdupes [--area N]... [--min-size BYTES] [--json] [--version]\n"
                 "  Reports the files of the same content in the areas of the KESTREL.PRO beside it;\n"
                 "  changes nothing on the board.  Exit 0: no copies; 1: copies; 2: an error.\n");
}


// ---- the walk over the areas ----------------------------------------------

void walk_areas(const options& o) {
    // The directories first, each once (two areas over one directory: its
    // files are looked at once).
    std::vector<std::pair<uint64_t, uint64_t>> dirs_seen;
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
        if (std::find(dirs_seen.begin(), dirs_seen.end(), std::make_pair(dev, ino)) != dirs_seen.end()) continue;
        dirs_seen.emplace_back(dev, ino);
        dirs.push_back(std::move(w));
        dos_dirs.push_back(dir);
    }
    // Their files, read by as many threads as the machine has cores (up to
    // four): the look at each file is a call to the system.
    std::vector<std::vector<scan_entry>> found(dirs.size());
    std::vector<std::string> failed(dirs.size());
    auto scan_some = [&](size_t from, size_t step) {
        for (size_t d = from; d < dirs.size(); d += step)
            if (scan_plain_files(dirs[d].host, found[d]) != 0) failed[d] = scan_error_text();
    };
    size_t threads = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), 4);
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads && t < dirs.size(); ++t) helpers.emplace_back(scan_some, t, threads);
    scan_some(0, helpers.size() + 1);
    for (auto& t : helpers) t.join();

    int64_t least = std::max<int64_t>(o.min_size, 1);
    size_t total = 0;
    for (auto& f : found) total += f.size();
    names.reserve(total);
    for (size_t d = 0; d < dirs.size(); ++d) {
        walked_dir& w = dirs[d];
        if (!failed[d].empty()) {
            note("area %s: %s: %s", area_number(w.area).c_str(), dos_dirs[d].c_str(), failed[d].c_str());
            had_error = true;
            continue;
        }
        for (scan_entry& e : found[d]) {
            if (excluded_name(e.name)) {
                if (same_name(e.name, "FILES.BBS") && (w.filesbbs.empty() || e.name == "FILES.BBS")) w.filesbbs = e.name;
                continue;
            }
            if (e.size < least) continue;
            names.push_back(board_name{std::move(e), w.area, int(d)});
        }
        found[d] = {};
    }
}

// The names by file: a file's own name first (before links to it), then
// by area and name; the files in the order of device and inode.
void gather_files() {
    struct key {
        uint64_t dev, ino;
        uint32_t at;
    };
    std::vector<key> order(names.size());
    for (size_t i = 0; i < names.size(); ++i) order[i] = key{names[i].e.dev, names[i].e.ino, uint32_t(i)};
    std::sort(order.begin(), order.end(), [](const key& x, const key& y) {
        return x.dev != y.dev ? x.dev < y.dev : x.ino != y.ino ? x.ino < y.ino : x.at < y.at;
    });
    by_file.resize(order.size());
    for (size_t i = 0; i < order.size(); ++i) by_file[i] = int(order[i].at);
    files.reserve(names.size());
    for (size_t i = 0; i < by_file.size();) {
        size_t j = i + 1;
        while (j < order.size() && order[j].dev == order[i].dev && order[j].ino == order[i].ino) ++j;
        if (j - i > 1)
            std::sort(by_file.begin() + long(i), by_file.begin() + long(j), [](int a, int b) {
                const board_name &x = names[size_t(a)], &y = names[size_t(b)];
                if (x.e.via_link != y.e.via_link) return !x.e.via_link;
                return x.area != y.area ? x.area < y.area : x.e.name < y.e.name;
            });
        const scan_entry& e = names[size_t(by_file[i])].e;
        board_file f;
        f.first = int(i);
        f.count = int(j - i);
        f.dev = e.dev;
        f.ino = e.ino;
        f.size = e.size;
        f.mtime_ns = e.mtime_ns;
        f.ctime_ns = e.ctime_ns;
        files.push_back(f);
        i = j;
    }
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

struct cache_state {
    bool usable = false;  // the home may be written: the cache is read and kept
    std::string home, path;
    std::string data;     // the old cache as read; its records from data[sizeof(cache_header)] on
    size_t count = 0;
    bool whole = false;   // the old cache was read whole
    cache_record at(size_t k) const {
        cache_record r;
        std::memcpy(&r, data.data() + sizeof(cache_header) + k * sizeof r, sizeof r);
        return r;
    }
};

// Reads the cache; anything but a whole cache of this format is dropped
// with a note (the run then reads every file it needs).
void read_cache(cache_state& c) {
    std::string& data = c.data;
    if (dos_read_all(c.path, data, nullptr) != 0) {
        if (dos_errno == DOSERR_FILE_NOT_FOUND) note("no hash cache %s yet: it is made now", c.path.c_str());
        else note("the hash cache %s cannot be read (%s): it is made anew", c.path.c_str(), dos_error_text());
        data.clear();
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
    }
    if (why) {
        note("the hash cache %s %s: it is made anew", c.path.c_str(), why);
        data.clear();
        return;
    }
    c.count = size_t(h.count);
    // This program writes the records in order; any other order is put right.
    bool sorted = true;
    for (size_t k = 1; k < c.count && sorted; ++k) sorted = !record_less(c.at(k), c.at(k - 1));
    if (!sorted) {
        std::vector<cache_record> v(c.count);
        std::memcpy(v.data(), data.data() + sizeof h, c.count * sizeof(cache_record));
        std::sort(v.begin(), v.end(), record_less);
        std::memcpy(&data[sizeof h], v.data(), c.count * sizeof(cache_record));
    }
    c.whole = true;
}

bool same_key(const cache_record& r, const board_file& e) {
    return r.dev == e.dev && r.ino == e.ino && r.size == e.size && r.mtime_ns == e.mtime_ns && r.ctime_ns == e.ctime_ns;
}

bool before(const cache_record& r, const board_file& e) { return r.dev != e.dev ? r.dev < e.dev : r.ino < e.ino; }

// Files whose key is unchanged take their hashes from the cache (both are
// in the order of device and inode).
size_t apply_cache(const cache_state& c) {
    size_t used = 0, k = 0;
    for (board_file& f : files) {
        const board_file& e = f;
        while (k < c.count && before(c.at(k), e)) ++k;
        if (k == c.count) break;
        cache_record r = c.at(k);
        if (!same_key(r, e)) continue;
        f.has_quick = r.flags & HAS_QUICK;
        f.quick = r.quick;
        f.has_sha = r.flags & HAS_SHA;
        if (f.has_sha) std::memcpy(f.sha, r.sha, 32);
        if (f.has_quick || f.has_sha) ++used;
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
        const board_file& e = f;
        for (; k < c.count && before(c.at(k), e); ++k)
            if (partial) put(c.at(k));
        if (k < c.count && c.at(k).dev == e.dev && c.at(k).ino == e.ino) ++k;  // replaced or dropped
        if (f.unreadable || !f.keep || !(f.has_quick || f.has_sha) || e.mtime_ns >= rested) continue;
        cache_record r{};
        r.dev = e.dev;
        r.ino = e.ino;
        r.size = e.size;
        r.mtime_ns = e.mtime_ns;
        r.ctime_ns = e.ctime_ns;
        r.flags = (f.has_quick ? HAS_QUICK : 0) | (f.has_sha ? HAS_SHA : 0);
        r.quick = f.quick;
        if (f.has_sha) std::memcpy(r.sha, f.sha, 32);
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
            same = same && n < c.count && std::memcmp(&r, c.data.data() + sizeof(cache_header) + n * sizeof r, sizeof r) == 0;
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

struct hasher {
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    XXH3_state_t* xs = XXH3_createState();
    std::vector<unsigned char> buf = std::vector<unsigned char>(1 << 20);
    uint64_t files_read = 0, bytes_read = 0;
    ~hasher() {
        XXH3_freeState(xs);
        EVP_MD_CTX_free(ctx);
        EVP_MD_free(md);
    }
};

// A file that could not be read is left out of the report, with a note.
void lost(board_file& f, const char* why) {
    note("area %s: %s cannot be read: %s", area_number(own_name(f).area).c_str(), shown_text(own_name(f).e.name).c_str(),
         why);
    f.unreadable = true;
    had_error = true;
}

// The fast hash; a file no larger than both ends together is read whole
// once, and its SHA-256 taken from the same bytes.
void quick_hash(board_file& f, hasher& h, progress& p) {
    const board_name& n = own_name(f);
    scan_file sf;
    if (scan_open(dirs[size_t(n.dir)].host, n.e, &sf) != 0) return lost(f, scan_error_text());
    int64_t size = n.e.size;
    if (size <= 2 * EDGE) {
        long got = scan_read_at(&sf, h.buf.data(), size_t(size), 0);
        if (got != size) {
            scan_close(&sf);
            return lost(f, got < 0 ? scan_error_text() : "it shrank while it was read");
        }
        f.quick = XXH3_64bits(h.buf.data(), size_t(size));
        unsigned int len = 0;
        EVP_DigestInit_ex(h.ctx, h.md, nullptr);
        EVP_DigestUpdate(h.ctx, h.buf.data(), size_t(size));
        EVP_DigestFinal_ex(h.ctx, f.sha, &len);
        f.has_sha = true;
    } else {
        long head = scan_read_at(&sf, h.buf.data(), size_t(EDGE), 0);
        long tail = head == EDGE ? scan_read_at(&sf, h.buf.data() + EDGE, size_t(EDGE), size - EDGE) : 0;
        if (head != EDGE || tail != EDGE) {
            scan_close(&sf);
            return lost(f, head < 0 || tail < 0 ? scan_error_text() : "it shrank while it was read");
        }
        f.quick = XXH3_64bits(h.buf.data(), size_t(2 * EDGE));
    }
    f.has_quick = true;
    f.keep = scan_unchanged(&sf, n.e);
    scan_close(&sf);
    uint64_t bytes = uint64_t(std::min<int64_t>(size, 2 * EDGE));
    ++h.files_read;
    h.bytes_read += bytes;
    ++p.files_done;
    p.bytes_done += bytes;
    p.show(false);
}

void sha_hash(board_file& f, hasher& h, progress& p) {
    const board_name& n = own_name(f);
    scan_file sf;
    if (scan_open(dirs[size_t(n.dir)].host, n.e, &sf) != 0) return lost(f, scan_error_text());
    EVP_DigestInit_ex(h.ctx, h.md, nullptr);
    int64_t at = 0;
    while (at < n.e.size) {
        size_t want = size_t(std::min<int64_t>(int64_t(h.buf.size()), n.e.size - at));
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
    unsigned int len = 0;
    EVP_DigestFinal_ex(h.ctx, f.sha, &len);
    f.has_sha = true;
    f.keep = f.keep && scan_unchanged(&sf, n.e);
    scan_close(&sf);
    ++h.files_read;
    ++p.files_done;
    p.show(false);
}

// Runs of equal keys in a sorted list: calls `run` with each run's first
// and end index.
template <class T, class Eq, class Fn>
void runs_of(const std::vector<T>& v, Eq eq, Fn run) {
    for (size_t i = 0; i < v.size();) {
        size_t j = i + 1;
        while (j < v.size() && eq(v[i], v[j])) ++j;
        run(i, j);
        i = j;
    }
}

// ---- the report ------------------------------------------------------------

std::string hex(const unsigned char* b, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) s += digits[b[i] >> 4], s += digits[b[i] & 15];
    return s;
}

// The first line of the description of each name the report shows (in
// the order of `shown`), from the FILES.BBS of its directory, read only for
// those directories.
std::vector<std::string> descriptions_of(const std::vector<int>& shown) {
    std::vector<std::string> out(shown.size());
    std::vector<bool> found(shown.size());
    std::vector<std::vector<std::pair<std::string, size_t>>> wanted(dirs.size());  // upper-case name, place in shown
    for (size_t k = 0; k < shown.size(); ++k) {
        const board_name& n = names[size_t(shown[k])];
        if (n.e.name.size() <= 12) wanted[size_t(n.dir)].emplace_back(txt_upper(n.e.name), k);
    }
    std::string text, line, name, desc;
    for (size_t d = 0; d < dirs.size(); ++d) {
        auto& want = wanted[d];
        if (want.empty() || dirs[d].filesbbs.empty()) continue;
        std::sort(want.begin(), want.end());
        if (scan_read_whole(dirs[d].host, dirs[d].filesbbs, text) != 0) {
            note("area %s: %s cannot be read: %s", area_number(dirs[d].area).c_str(), dirs[d].filesbbs.c_str(),
                 scan_error_text());
            had_error = true;
            continue;
        }
        filesbbs_cursor c = filesbbs_lines(text);
        while (next_filesbbs_line(c, line, nullptr)) {
            if (!is_entry_line(line)) continue;
            size_t end = line.find_first_of(" \t");
            if (end == std::string::npos) end = line.size();
            if (end > 12) continue;
            char up_buf[13];
            for (size_t i = 0; i < end; ++i) up_buf[i] = ascii_upper(line[i]);
            std::string_view up(up_buf, end);
            auto at = std::lower_bound(want.begin(), want.end(), up,
                                       [](const std::pair<std::string, size_t>& w, std::string_view u) { return w.first < u; });
            if (at == want.end() || at->first != up) continue;
            split_entry_line(line, name, desc);
            while (!desc.empty() && std::isspace(static_cast<unsigned char>(desc.back()))) desc.pop_back();
            for (; at != want.end() && at->first == up; ++at)
                if (!found[at->second]) {  // the first entry of a name describes it
                    found[at->second] = true;
                    out[at->second] = desc;
                }
        }
    }
    return out;
}

struct group {
    std::vector<int> members;  // files, by the area and name of their own names
};

int report(const options& o, const std::vector<group>& groups, const hasher& h, size_t cached) {
    std::vector<int> shown;
    for (const group& g : groups)
        for (int fi : g.members)
            for (int k = 0; k < files[size_t(fi)].count; ++k) shown.push_back(by_file[size_t(files[size_t(fi)].first + k)]);
    std::vector<std::string> descs = descriptions_of(shown);
    size_t place = 0;  // of the next name in `shown`, as the loops below go
    size_t copy_groups = 0, extra_copies = 0;
    uint64_t extra_bytes = 0;
    for (const group& g : groups)
        if (g.members.size() > 1) {
            ++copy_groups;
            extra_copies += g.members.size() - 1;
            extra_bytes += uint64_t(files[size_t(g.members[0])].size) * (g.members.size() - 1);
        }
    if (o.json) {
        nlohmann::json out_groups = nlohmann::json::array();
        for (const group& g : groups) {
            const board_file& first = files[size_t(g.members[0])];
            nlohmann::json jfiles = nlohmann::json::array();
            for (int fi : g.members) {
                const board_file& f = files[size_t(fi)];
                nlohmann::json jf, links = nlohmann::json::array();
                for (int k = 0; k < f.count; ++k) {
                    int ni = by_file[size_t(f.first + k)];
                    const board_name& n = names[size_t(ni)];
                    nlohmann::json jn = {{"area", utf8_from_board_text(area_number(n.area))},
                                         {"name", utf8_from_board_text(n.e.name)},
                                         {"description", utf8_from_board_text(descs[place++])}};
                    if (k == 0) jf = std::move(jn);
                    else links.push_back(std::move(jn));
                }
                jf["links"] = std::move(links);
                jfiles.push_back(std::move(jf));
            }
            out_groups.push_back({{"size", first.size}, {"sha256", hex(first.sha, 32)}, {"files", std::move(jfiles)}});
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
        std::string text;
        for (const group& g : groups) {
            const board_file& first = files[size_t(g.members[0])];
            text += std::to_string(first.size) + " bytes, SHA-256 " + hex(first.sha, 32) + "\n";
            for (int fi : g.members) {
                const board_file& f = files[size_t(fi)];
                for (int k = 0; k < f.count; ++k) {
                    int ni = by_file[size_t(f.first + k)];
                    const board_name& n = names[size_t(ni)];
                    text += "  " + shown_text(area_number(n.area)) + "\t" +
                            shown_text(n.e.name) + "\t";
                    text += k == 0 ? shown_text(descs[place]) : "(a link to the file above)";
                    ++place;
                    text += "\n";
                }
            }
            text += "\n";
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
    con_open_scripted(25);
    con_script_on_empty([] { con_script_key('y'); });  // the profile's questions: go on
    derive_geometry(25);
    settings_colour_defaults();
    derive_attributes();
    tables_init();
    proc_set_exit_hook(profile_exit);
    proc_install_signal_handlers();
    std::string home = proc_exe_dir(argv[0]);
    if (home.empty()) {
        std::fprintf(stderr, "kdupes: its directory lies on no drive of KESTREL_DRIVES\n");
        return 2;
    }
    profile_path = home + "KESTREL.PRO";
    read_profile(profile_path, false);
    if (AREACTL) read_area_control(*AREACTL);
    proc_set_exit_hook(nullptr);
    for (auto& w : o.areas) {
        bool known = false;
        for (int a = 0; a < num_filearea; ++a) known = known || (filearea[a].path[0] && txt_upper(area_number(a)) == txt_upper(w));
        if (!known) {
            note("no area %s in %s", w.c_str(), profile_path.c_str());
            return 2;
        }
    }

    cache_state cache;
    cache.home = home;
    cache.path = home + CACHE_NAME;
    cache.usable = scan_dir_writable(home);
    if (!cache.usable) note("%s cannot be written: this run keeps no hash cache", home.c_str());
    else read_cache(cache);

    walk_areas(o);
    gather_files();
    size_t cached = cache.usable ? apply_cache(cache) : 0;

    // Files whose size no other file has are alone; the others are told
    // apart by the fast hash first.
    std::vector<std::pair<int64_t, int>> sizes;
    sizes.reserve(files.size());
    for (size_t i = 0; i < files.size(); ++i) sizes.emplace_back(files[i].size, int(i));
    std::sort(sizes.begin(), sizes.end());
    std::vector<bool> shared(files.size());
    runs_of(sizes, [](auto& x, auto& y) { return x.first == y.first; }, [&](size_t i, size_t j) {
        if (j - i > 1)
            for (size_t k = i; k < j; ++k) shared[size_t(sizes[k].second)] = true;
    });
    sizes = {};
    progress p;
    p.on = scan_stderr_is_terminal();
    for (size_t i = 0; i < files.size(); ++i)
        if (shared[i] && !files[i].has_quick) {
            p.files_total += 1;
            p.bytes_total += uint64_t(std::min<int64_t>(files[i].size, 2 * EDGE));
        }
    p.show(true);
    hasher h;
    for (size_t i = 0; i < files.size(); ++i)  // in the order of the inodes, near that of the disk
        if (shared[i] && !files[i].has_quick) quick_hash(files[i], h, p);

    // Files alike by size and the fast hash are read whole, and so is a
    // file reached under several names (the report shows its SHA-256).
    std::vector<std::tuple<int64_t, uint64_t, int>> alike;
    for (size_t i = 0; i < files.size(); ++i) {
        board_file& f = files[i];
        if (f.count > 1) f.wanted = true;
        if (shared[i] && f.has_quick && !f.unreadable) alike.emplace_back(f.size, f.quick, int(i));
    }
    std::sort(alike.begin(), alike.end());
    runs_of(alike, [](auto& x, auto& y) { return std::get<0>(x) == std::get<0>(y) && std::get<1>(x) == std::get<1>(y); },
            [&](size_t i, size_t j) {
                if (j - i > 1)
                    for (size_t k = i; k < j; ++k) files[size_t(std::get<2>(alike[k]))].wanted = true;
            });
    alike = {};
    for (board_file& f : files)
        if (f.wanted && !f.unreadable && !f.has_sha) {
            p.files_total += 1;
            p.bytes_total += uint64_t(f.size);
        }
    for (board_file& f : files)
        if (f.wanted && !f.unreadable && !f.has_sha) sha_hash(f, h, p);
    p.show(true);
    p.clear();

    // The groups: files of equal size and SHA-256 (two or more), and files
    // reached under several names.
    std::vector<int> same;
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i].wanted && !files[i].unreadable && files[i].has_sha) same.push_back(int(i));
    auto sha_less = [](int a, int b) {
        const board_file &x = files[size_t(a)], &y = files[size_t(b)];
        if (x.size != y.size) return x.size > y.size;
        return std::memcmp(x.sha, y.sha, 32) < 0;
    };
    std::sort(same.begin(), same.end(), sha_less);
    std::vector<group> groups;
    runs_of(same, [&](int a, int b) { return !sha_less(a, b) && !sha_less(b, a); }, [&](size_t i, size_t j) {
        if (j - i > 1 || files[size_t(same[i])].count > 1) groups.push_back(group{{same.begin() + long(i), same.begin() + long(j)}});
    });
    // Within a group by area and name; the groups largest first, then by
    // their first file.
    auto file_less = [](int a, int b) {
        const board_name &x = own_name(files[size_t(a)]), &y = own_name(files[size_t(b)]);
        return x.area != y.area ? x.area < y.area : x.e.name < y.e.name;
    };
    for (group& g : groups) std::sort(g.members.begin(), g.members.end(), file_less);
    std::stable_sort(groups.begin(), groups.end(), [&](const group& x, const group& y) {
        int64_t a = files[size_t(x.members[0])].size, b = files[size_t(y.members[0])].size;
        return a != b ? a > b : file_less(x.members[0], y.members[0]);
    });
    int code = report(o, groups, h, cached);

    if (cache.usable) write_cache(cache, !o.areas.empty() || had_error, started);
    return code;
}
