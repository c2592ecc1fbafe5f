// kdupes' hashing and grouping: files alike by size, then by the fast hash
// of their ends, then by SHA-256.
#pragma once

#include <cstdint>
#include <vector>

#include "kdupes/hash_cache.h"
#include "kdupes/progress.h"
#include "kdupes/walk.h"

struct evp_md_st;
struct evp_md_ctx_st;

const int64_t EDGE = 64 * 1024;  // the fast hash reads this much at each end

// The hash functions and the buffer, made when the first file is read (a
// run that finds every hash in its cache never sets up the library), and
// what was read.
struct hasher {
    evp_md_st* md = nullptr;
    evp_md_ctx_st* ctx = nullptr;
    std::vector<unsigned char> buf;
    uint64_t files_read = 0, bytes_read = 0;
    void ready();
    hasher() = default;
    hasher(const hasher&) = delete;
    hasher& operator=(const hasher&) = delete;
    ~hasher();
};

// A group of the report: files of one content (or one file under several
// names), members[from, to) by the area and name of their own names.
struct group {
    uint32_t from, to;
};
struct dupe_groups {
    std::vector<group> groups;     // the largest files first, then by their first file
    std::vector<uint32_t> members;  // indexes of the board's files
};

// Finds the groups: hashes what it must (files alike by size by their fast
// hash, files alike by both, and files under several names, by SHA-256),
// then gathers the files of equal size and SHA-256.  A file that cannot be
// read is noted, left out, and sets had_error.
dupe_groups find_groups(dupes_board& b, hash_cache& c, hasher& h, progress& p);
