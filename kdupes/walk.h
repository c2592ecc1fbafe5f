// kdupes' walk over the areas: the board's plain files, each one inode
// under one or more names.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/filescan.h"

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
// hashes are a record of the old cache or one made by this run
// (kdupes/hash_cache.h).
struct board_file {
    uint32_t first = 0, count = 0;  // its names: names[first ...], its own name (no link) first
    uint32_t hashes = 0;            // NO_HASHES, an old record, or MADE | a record made now
    bool unreadable = false;
    bool keep = true;     // its hashes may go into the cache
    bool wanted = false;  // its SHA-256 is needed
    bool shared = false;  // another file has its size
};
const uint32_t NO_HASHES = 0xFFFFFFFFu, MADE = 0x80000000u;

// What the walk found.
struct dupes_board {
    std::vector<walked_dir> dirs;
    // The names of the board's files (each tagged with its directory), in
    // the order of the walk and then file by file (see gather_files); their
    // text lies in name_text, one after the other.
    table<scan_entry> names;
    std::basic_string<char, std::char_traits<char>, table_alloc<char>> name_text;
    // The files, in the order of device and inode.
    table<board_file> files;
    bool had_error = false;  // an area, a file or a FILES.BBS could not be read

    const scan_entry& own_name(const board_file& f) const { return names[f.first]; }
    std::string_view name_of(const scan_entry& n) const { return {name_text.data() + n.name_at, n.name_len}; }
    const char* name_cstr(const scan_entry& n) const { return name_text.data() + n.name_at; }
    int area_of(const scan_entry& n) const { return dirs[n.tag].area; }
    int64_t size_of(const board_file& f) const { return own_name(f).size; }
};

// An area's number as the profile gives it, without its blanks.
std::string area_number(int area);

// Whether two names are equal but for the case of ASCII letters (`b` in
// upper case).
bool same_name(std::string_view a, const char* b);

// Walks the directories of the areas (those of `areas` when it names any,
// else all but the junk area; each directory once) and gathers their plain
// files of `min_size` bytes or more (never an empty one), leaving out
// FILES.BBS, the files Kestrel and its neighbours keep beside it and the
// hash cache.  `expected` names are made room for.  An area that cannot be
// read is noted and sets had_error.
void walk_areas(dupes_board& b, const std::vector<std::string>& areas, int64_t min_size, size_t expected);

// The names by file: a file's own name first (before links to it), then
// by area and name; the files in the order of device and inode.
void gather_files(dupes_board& b);
