// kdupes' hash cache in-process: what one run writes the next one uses
// without reading the files; a damaged or stale cache is never trusted; a
// file changed within the last seconds is not kept.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include <xxhash.h>

#include "dupes_fixture.h"

namespace {

std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = char(rng());
    return s;
}

const size_t HEADER = 32, RECORD = sizeof(cache_record);

struct HashCache : dupes_test {
    std::string big = random_bytes(200 * 1024, 1);  // hashed at both ends, then whole
    std::string small = random_bytes(3000, 2);      // read whole at once
    void SetUp() override {
        dupes_test::SetUp();
        area("1", "C:\\GAMES\\");
        area("2", "C:\\PICS\\");
        put("games/WOLF.ZIP", big);
        put("pics/WOLF2.ZIP", big);
        put("games/LOGO.GIF", small);
        put("pics/LOGO.GIF", small);
        put("pics/ALONE.GIF", random_bytes(5000, 3));  // its size occurs once: never read
    }
    std::string cache_bytes() { return t.read("c/bbs/KESTREL.HSH"); }
    // The cache's bytes after `change`, its check made right again.
    void rewrite_cache(const std::function<void(std::string&)>& change) {
        std::string c = cache_bytes();
        change(c);
        uint64_t check = XXH3_64bits(c.data() + HEADER, c.size() - HEADER);
        std::memcpy(&c[24], &check, 8);
        t.put("c/bbs/KESTREL.HSH", c);
    }
    size_t records() { return (cache_bytes().size() - HEADER) / RECORD; }
    // The cache of a first run, written.
    void write_first_cache() {
        auto r = run();
        write_cache(r->cache, r->board, false, scan_now_ns());
    }
};

TEST_F(HashCache, WhatOneRunWritesTheNextUsesUnread) {
    auto first = run();
    EXPECT_EQ(first->cached, 0u);
    EXPECT_EQ(first->h.files_read, 6u);  // both ends of the big ones, then whole; the small ones once
    write_cache(first->cache, first->board, false, scan_now_ns());
    EXPECT_EQ(records(), 4u);

    auto second = run();
    EXPECT_TRUE(second->cache.whole);
    EXPECT_EQ(second->cached, 4u);
    EXPECT_EQ(second->h.files_read, 0u);
    EXPECT_EQ(groups_of(*second), groups_of(*first));
    EXPECT_EQ(groups_of(*second), (std::vector<std::string>{"1:WOLF.ZIP 2:WOLF2.ZIP", "1:LOGO.GIF 2:LOGO.GIF"}));
    for (size_t i = 0; i < first->board.files.size(); ++i) {
        const board_file &a = first->board.files[i], &b = second->board.files[i];
        ASSERT_EQ(has_sha(first->cache, a), has_sha(second->cache, b)) << i;
        EXPECT_EQ(quick_of(first->cache, a), quick_of(second->cache, b)) << i;
        if (has_sha(first->cache, a)) {
            EXPECT_EQ(std::memcmp(sha_of(first->cache, a), sha_of(second->cache, b), 32), 0) << i;
        }
    }
}

TEST_F(HashCache, DamagedCachesAreDroppedWhole) {
    write_first_cache();
    std::string good = cache_bytes();
    ASSERT_EQ(records(), 4u);
    struct {
        const char* what;
        std::function<void(std::string&)> damage;
    } cases[] = {
        {"a record cut short", [](std::string& c) { c.resize(c.size() - 30); }},
        {"cut in the header", [](std::string& c) { c.resize(10); }},
        {"empty", [](std::string& c) { c.clear(); }},
        {"a flipped bit in a hash", [](std::string& c) { c[c.size() - 5] ^= 4; }},
        {"a flipped bit in the check", [](std::string& c) { c[24] ^= 1; }},
        {"another magic", [](std::string& c) { c[0] = 'k'; }},
        {"another format", [](std::string& c) { c[8] = 2; }},
        {"another record size", [](std::string& c) { c[12] = 80; }},
        {"more records than it holds", [](std::string& c) { c[16] = 5; }},
        {"fewer records than it holds", [](std::string& c) { c[16] = 3; }},
        {"a record too many", [](std::string& c) { c += c.substr(HEADER, RECORD); }},
    };
    for (auto& c : cases) {
        std::string bytes = good;
        c.damage(bytes);
        t.put("c/bbs/KESTREL.HSH", bytes);
        auto r = run();
        EXPECT_FALSE(r->cache.whole) << c.what;
        EXPECT_EQ(r->cache.count, 0u) << c.what;
        EXPECT_EQ(r->cached, 0u) << c.what;
        EXPECT_EQ(r->h.files_read, 6u) << c.what;
        EXPECT_EQ(groups_of(*r), (std::vector<std::string>{"1:WOLF.ZIP 2:WOLF2.ZIP", "1:LOGO.GIF 2:LOGO.GIF"})) << c.what;
        // And the run's own cache is whole again.
        write_cache(r->cache, r->board, false, scan_now_ns());
        EXPECT_EQ(cache_bytes(), good) << c.what;
    }
}

TEST_F(HashCache, RecordsOutOfOrderArePutRight) {
    write_first_cache();
    rewrite_cache([](std::string& c) {
        std::string first = c.substr(HEADER, RECORD);
        c.replace(HEADER, RECORD, c.substr(c.size() - RECORD));
        c.replace(c.size() - RECORD, RECORD, first);
    });
    auto r = run();
    EXPECT_TRUE(r->cache.whole);
    EXPECT_EQ(r->cached, 4u);
    EXPECT_EQ(r->h.files_read, 0u);
}

// A file changed since its record was written (the same size and
// modification time, new bytes: only the status-change time tells) is read
// again.  The record of a file that is gone leaves the cache, but a run over
// some areas only keeps the records of the files it did not look at.
TEST_F(HashCache, StaleRecordsAreNotTrusted) {
    auto first = run();
    write_cache(first->cache, first->board, false, scan_now_ns());
    struct stat st;
    fs::path logo = t.root / "c/pics/LOGO.GIF";
    ASSERT_EQ(stat(logo.c_str(), &st), 0);
    std::string changed = small;
    changed[1500] ^= 0x55;
    t.put("c/pics/LOGO.GIF", changed);
    struct timespec ts[2] = {st.st_atim, st.st_mtim};
    utimensat(AT_FDCWD, logo.c_str(), ts, 0);
    fs::remove(t.root / "c/pics/WOLF2.ZIP");
    auto second = run();
    EXPECT_EQ(second->cached, 2u);  // WOLF.ZIP and the old LOGO.GIF (whose size is still shared)
    EXPECT_TRUE(groups_of(*second).empty());
    EXPECT_EQ(second->h.files_read, 1u);  // the changed logo alone

    auto games_only = run(1, {"1"});
    write_cache(games_only->cache, games_only->board, true, scan_now_ns());
    EXPECT_EQ(records(), 4u);  // WOLF2.ZIP's and the old LOGO.GIF's records stay
    write_cache(second->cache, second->board, false, scan_now_ns());
    EXPECT_EQ(records(), 3u);
    auto third = run();
    EXPECT_EQ(third->cached, 3u);
}

// A file modified within the three seconds before the run started might
// change again unseen within its clock's tick: its hashes are used for the
// run but not kept.
TEST_F(HashCache, AFileChangedInTheLastSecondsIsNotKept) {
    // A whole second, so that a file system keeping whole seconds sees the
    // same times.
    const int64_t second = 1000000000, started = scan_now_ns() / second * second;
    struct {
        const char* what;
        int64_t mtime;
        bool kept;
    } cases[] = {
        {"an hour before", started - 3600 * second, true},
        {"just over three seconds before", started - 3 * second - 1, true},
        {"three seconds before", started - 3 * second, false},
        {"one second before", started - second, false},
        {"in the future", started + 60 * second, false},
    };
    for (auto& c : cases) {
        fs::remove(t.root / "c/bbs/KESTREL.HSH");
        set_mtime(t.root / "c/pics/LOGO.GIF", c.mtime);
        auto first = run();
        EXPECT_EQ(groups_of(*first).size(), 2u) << c.what;
        write_cache(first->cache, first->board, false, started);
        EXPECT_EQ(records(), c.kept ? 4u : 3u) << c.what;
        auto again = run();
        EXPECT_EQ(again->h.files_read, c.kept ? 0u : 1u) << c.what;
        EXPECT_EQ(groups_of(*again), groups_of(*first)) << c.what;
    }
}

}  // namespace
