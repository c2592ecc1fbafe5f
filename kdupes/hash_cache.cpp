// kdupes' hash cache, KESTREL.HSH beside the program.
//
// The file is a header and records, written as they lie in memory, in the
// byte order of the machine that wrote it (the format number tells another
// order from this one's):
//
//   header, 32 bytes
//     0   char[8]   "KESTRELH"
//     8   uint32    format, 1
//     12  uint32    record size, 88
//     16  uint64    count of records
//     24  uint64    XXH3 (64 bits) of all the records' bytes
//   records, 88 bytes each, in the order of device and inode
//     0   uint64    device            } the file's identity: a record
//     8   uint64    inode             } holds for a file only while all
//     16  int64     size              } five are what the walk sees
//     24  int64     modification time, nanoseconds since 1970
//     32  int64     status-change time, nanoseconds since 1970
//     40  uint32    flags: 1 the fast hash is set, 2 the SHA-256 is set
//     44  uint32    0
//     48  uint64    the fast hash: XXH3 of the first and the last 64 KiB
//                   (of the whole file when it is no larger than 128 KiB)
//     56  byte[32]  the SHA-256 of the whole file
//
// A cache that is shorter or longer than its count says, whose check does
// not match, or of another magic, format or record size is dropped whole
// and made anew.  Records out of order are put in order when read.  A
// file's hashes go in only once it has rested (its modification time three
// seconds or more before the run started): a file changed again within the
// same tick of its file system's clock would keep its identity.
#include "kdupes/hash_cache.h"

#include <algorithm>
#include <cstring>

#include <xxhash.h>

#include "kdupes/messages.h"
#include "platform/dosfile.h"
#include "platform/dosfs.h"
#include "platform/filesafe.h"
#include "platform/process.h"

const char* const CACHE_NAME = "KESTREL.HSH";
const char* const CACHE_TEMP = "KESTREL$.HSH";

namespace {

const uint32_t CACHE_FORMAT = 1;

struct cache_header {
    char magic[8];
    uint32_t format, record_size;
    uint64_t count, check;
};
static_assert(sizeof(cache_header) == 32, "the header is written as it lies in memory");

bool record_less(const cache_record& x, const cache_record& y) { return x.dev != y.dev ? x.dev < y.dev : x.ino < y.ino; }

const unsigned char* record_bytes(const hash_cache& c, uint32_t h) {
    if (h & MADE) return reinterpret_cast<const unsigned char*>(&c.made[h & ~MADE]);
    return c.bytes(h);
}

bool same_key(const cache_record& r, const scan_entry& e) {
    return r.dev == e.dev && r.ino == e.ino && r.size == e.size && r.mtime_ns == e.mtime_ns && r.ctime_ns == e.ctime_ns;
}

// The records of the new cache, in order: the files of this run whose
// hashes may be kept, and with `partial` the old records of files this run
// did not look at.
template <class Fn>
void new_records(const hash_cache& c, const dupes_board& b, bool partial, int64_t started_ns, Fn put) {
    // A file changed within the last seconds could change again within the
    // same tick of its file system's clock, unseen by the key: its hashes
    // are not kept until it has rested.
    const int64_t rested = started_ns - int64_t(3) * 1000000000;
    size_t k = 0;
    for (const board_file& f : b.files) {
        const scan_entry& e = b.own_name(f);
        uint64_t dev = 0, ino = 0;
        for (; k < c.count; ++k) {
            c.key(k, dev, ino);
            if (dev != e.dev ? dev > e.dev : ino >= e.ino) break;
            if (partial) put(c.at(k));
        }
        if (k < c.count && dev == e.dev && ino == e.ino) ++k;  // replaced or dropped
        uint32_t flags = hash_flags(c, f);
        if (f.unreadable || !f.keep || !(flags & (HAS_QUICK | HAS_SHA)) || e.mtime_ns >= rested) continue;
        cache_record r{};
        r.dev = e.dev;
        r.ino = e.ino;
        r.size = e.size;
        r.mtime_ns = e.mtime_ns;
        r.ctime_ns = e.ctime_ns;
        r.flags = flags & (HAS_QUICK | HAS_SHA);
        r.quick = quick_of(c, f);
        if (flags & HAS_SHA) std::memcpy(r.sha, sha_of(c, f), 32);
        put(r);
    }
    for (; k < c.count; ++k)
        if (partial) put(c.at(k));
}

}  // namespace

const unsigned char* hash_cache::bytes(size_t k) const {
    return data.data() + sizeof(cache_header) + k * sizeof(cache_record);
}

cache_record hash_cache::at(size_t k) const {
    cache_record r;
    std::memcpy(&r, bytes(k), sizeof r);
    return r;
}

void hash_cache::key(size_t k, uint64_t& dev, uint64_t& ino) const {
    std::memcpy(&dev, bytes(k) + offsetof(cache_record, dev), 8);
    std::memcpy(&ino, bytes(k) + offsetof(cache_record, ino), 8);
}

uint32_t hash_flags(const hash_cache& c, const board_file& f) {
    if (f.hashes == NO_HASHES) return 0;
    uint32_t v;
    std::memcpy(&v, record_bytes(c, f.hashes) + offsetof(cache_record, flags), 4);
    return v;
}

uint64_t quick_of(const hash_cache& c, const board_file& f) {
    if (f.hashes == NO_HASHES) return 0;
    uint64_t v;
    std::memcpy(&v, record_bytes(c, f.hashes) + offsetof(cache_record, quick), 8);
    return v;
}

const unsigned char* sha_of(const hash_cache& c, const board_file& f) {
    return record_bytes(c, f.hashes) + offsetof(cache_record, sha);
}

cache_record& made_record(hash_cache& c, const dupes_board& b, board_file& f) {
    if (f.hashes != NO_HASHES && (f.hashes & MADE)) return c.made[f.hashes & ~MADE];
    cache_record r{};
    if (f.hashes != NO_HASHES) {
        std::memcpy(&r, record_bytes(c, f.hashes), sizeof r);
    } else {
        const scan_entry& e = b.own_name(f);
        r.dev = e.dev;
        r.ino = e.ino;
        r.size = e.size;
        r.mtime_ns = e.mtime_ns;
        r.ctime_ns = e.ctime_ns;
    }
    c.made.push_back(r);
    f.hashes = MADE | uint32_t(c.made.size() - 1);
    return c.made.back();
}

void read_cache(hash_cache& c) {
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

// Both the files and the records are in the order of device and inode.
size_t apply_cache(const hash_cache& c, dupes_board& b) {
    size_t used = 0, k = 0;
    for (board_file& f : b.files) {
        const scan_entry& e = b.own_name(f);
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

// Under the home directory's lock, so that two runs at once leave one of
// their caches whole.
void write_cache(const hash_cache& c, const dupes_board& b, bool partial, int64_t started_ns) {
    if (c.whole) {
        size_t n = 0;
        bool same = true;
        new_records(c, b, partial, started_ns, [&](const cache_record& r) {
            same = same && n < c.count && std::memcmp(&r, c.bytes(n), sizeof r) == 0;
            ++n;
        });
        if (same && n == c.count) return;
    }
    std::vector<cache_record> out;
    out.reserve(b.files.size());
    new_records(c, b, partial, started_ns, [&](const cache_record& r) { out.push_back(r); });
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
