// kdupes' parts in-process over a small board: areas on drive C:, files at
// rest (an hour old) unless a test says otherwise, the hash cache in
// C:\BBS\, and one run as the program makes it.
#pragma once

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

#include "kdupes/groups.h"
#include "kdupes/hash_cache.h"
#include "kdupes/walk.h"
#include "listing_fixture.h"
#include "platform/filescan.h"

struct dupes_test : board_test {
    void SetUp() override {
        board_test::SetUp();
        t.dir("c/bbs");
    }
    void area(const char* number, const char* path) {
        filearea_entry& a = filearea[num_filearea];
        std::snprintf(a.number, sizeof a.number, "%s", number);
        std::snprintf(a.desc, sizeof a.desc, "%-40s", number);
        a.path = strdup(path);
        ++num_filearea;
    }
    // A host file of the board modified `age_ns` before now.
    fs::path put(const std::string& rel, const std::string& body, int64_t age_ns = int64_t(3600) * 1000000000) {
        fs::path p = t.put("c/" + rel, body);
        set_mtime(p, scan_now_ns() - age_ns);
        return p;
    }
    static void set_mtime(const fs::path& p, int64_t ns) {
        struct timespec ts[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
        utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW);
    }
    // One run: the cache read, the areas walked, the cache applied, the
    // groups found.
    struct one_run {
        dupes_board board;
        hash_cache cache;
        hasher h;
        progress p;
        dupe_groups found;
        size_t cached = 0;
    };
    std::unique_ptr<one_run> run(int64_t min_size = 1, std::vector<std::string> areas = {}) {
        auto r = std::make_unique<one_run>();
        r->cache.usable = true;
        r->cache.home = "C:\\BBS\\";
        r->cache.path = r->cache.home + CACHE_NAME;
        read_cache(r->cache);
        walk_areas(r->board, areas, min_size, 0);
        gather_files(r->board);
        r->cached = apply_cache(r->cache, r->board);
        r->found = find_groups(r->board, r->cache, r->h, r->p);
        return r;
    }
    // The groups as text: per file its names ("area:NAME", links after the
    // file's own name, joined by '+'), files joined by blanks.
    static std::vector<std::string> groups_of(const one_run& r) {
        std::vector<std::string> out;
        for (const group& g : r.found.groups) {
            std::string line;
            for (uint32_t m = g.from; m < g.to; ++m) {
                const board_file& f = r.board.files[r.found.members[m]];
                if (m > g.from) line += ' ';
                for (uint32_t k = 0; k < f.count; ++k) {
                    const scan_entry& n = r.board.names[f.first + k];
                    if (k) line += '+';
                    line += area_number(r.board.area_of(n)) + ":" + std::string(r.board.name_of(n));
                }
            }
            out.push_back(line);
        }
        return out;
    }
};
