// kdupes' hash cache, KESTREL.HSH beside the program (its format is
// described in kdupes/hash_cache.cpp), and the hashes of the board's files:
// a record of the old cache, or one made by this run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kdupes/walk.h"

extern const char* const CACHE_NAME;  // KESTREL.HSH
extern const char* const CACHE_TEMP;  // KESTREL$.HSH, written and renamed over it

const uint32_t HAS_QUICK = 1, HAS_SHA = 2;

// A file's hashes, keyed by its identity.
struct cache_record {
    uint64_t dev, ino;
    int64_t size, mtime_ns, ctime_ns;
    uint32_t flags, pad;  // HAS_QUICK, HAS_SHA
    uint64_t quick;       // XXH3 of the file's ends (of the whole file when it is small)
    unsigned char sha[32];
};
static_assert(sizeof(cache_record) == 88, "the record is written as it lies in memory");

// The old cache as read (its records stay where they were read, from
// data[sizeof(cache_header)] on, and the files of this run point at them),
// and the records this run makes.
struct hash_cache {
    bool usable = false;  // the home may be written: the cache is read and kept
    std::string home, path;  // DOS paths: the program's directory, KESTREL.HSH in it
    table<unsigned char> data;
    size_t count = 0;
    bool whole = false;  // the old cache was read whole
    std::vector<cache_record> made;  // the records of hashes made by this run

    const unsigned char* bytes(size_t k) const;
    cache_record at(size_t k) const;
    // The identity of record k.
    void key(size_t k, uint64_t& dev, uint64_t& ino) const;
};

// A file's hashes as its record holds them (none without a record).
uint32_t hash_flags(const hash_cache& c, const board_file& f);
inline bool has_quick(const hash_cache& c, const board_file& f) { return hash_flags(c, f) & HAS_QUICK; }
inline bool has_sha(const hash_cache& c, const board_file& f) { return hash_flags(c, f) & HAS_SHA; }
uint64_t quick_of(const hash_cache& c, const board_file& f);
const unsigned char* sha_of(const hash_cache& c, const board_file& f);

// The file's own record, to be changed: a record of the old cache is
// copied first, a file without one gets one with its identity.
cache_record& made_record(hash_cache& c, const dupes_board& b, board_file& f);

// Reads the cache at c.path; anything but a whole cache of this format is
// dropped with a note (the run then reads every file it needs).
void read_cache(hash_cache& c);

// Files whose identity is unchanged take their hashes from the cache; how
// many found hashes there.
size_t apply_cache(const hash_cache& c, dupes_board& b);

// Writes the new cache: the hashes of this run's files that may be kept
// (read without error, unchanged while they were read, and at rest: not
// modified within the three seconds before `started_ns`), and with
// `partial` the old records of files this run did not look at.  Through a temporary file and a rename,
// under the home directory's lock; a cache that would not change is not
// written.
void write_cache(const hash_cache& c, const dupes_board& b, bool partial, int64_t started_ns);
