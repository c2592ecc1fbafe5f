// kdupes on a small board: copies under other names and in other areas,
// links, files alike but for their middle, empty files, the junk area; its
// hash cache across runs, damaged, and written by two runs at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <nlohmann/json.hpp>
#include <pty.h>
#include <random>
#include <set>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "run_util.h"

namespace {

using json = nlohmann::json;

// The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on each
// run, and different seeds give contents that do not match by chance.
std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = char(rng());
    return s;
}

struct Kdupes : ::testing::Test {
    scratch_tree t;
    std::string exe;
    std::string wolf = random_bytes(200 * 1024, 1);   // read at both ends, then whole
    std::string logo = random_bytes(3000, 2);         // read whole at once
    std::string middle = random_bytes(300 * 1024, 3);
    std::string banner = random_bytes(5000, 4);
    void SetUp() override {
        exe = board_home(t, "kdupes");
        // Area 4 is the junk area: the two copies put there below must not appear in any report.
        t.put("c/bbs/KESTREL.PRO",
              "FILEAREA 1 C:\\GAMES Games\r\nFILEAREA 2 C:\\PICS Pictures\r\nFILEAREA 3 C:\\UPLOADS Uploads\r\n"
              "FILEAREA 4 C:\\JUNK Junk\r\nJUNK_FILEAREA 4\r\n");
        t.put("c/games/wolf3d.zip", wolf);
        // 0x9A is the U with two dots in code page 437, which the report must give as UTF-8. The
        // letters b and e after it are written as escapes too, since as plain letters they are hex
        // digits and would be read as part of the \x9a.
        t.put("c/games/FILES.BBS", "wolf3d.zip   Wolfenstein 3D \x9a\x62\x65r alles\r\n"
                                   "                      | the second line\r\n"
                                   "MIDDLE1.ZIP  One\r\nMIDDLE2.ZIP  Two\r\n");
        // The same bytes as FILES.BBS, and once more in the uploads area, yet the expected report
        // has no group for them: the board's own lists do not count as copies.
        t.put("c/games/FILES.BAK", t.read("c/games/FILES.BBS"));
        // Alike in size, head and tail: only the middle differs.
        std::string other = middle;
        // Byte 153600 is the exact middle of 307200. One flipped bit there leaves both ends alike,
        // so a comparison of the ends alone would take the two files for copies.
        other[150 * 1024] ^= 1;
        t.put("c/games/MIDDLE1.ZIP", middle);
        t.put("c/games/MIDDLE2.ZIP", other);
        t.put("c/games/BANNER.GIF", banner);  // one file under two names, no copy
        fs::create_hard_link(t.root / "c/games/BANNER.GIF", t.root / "c/games/BANNER2.GIF");
        // Two empty files are equal in content, but no report may show them as a group.
        t.put("c/games/EMPTY1.TXT", "");
        t.put("c/games/EMPTY2.TXT", "");
        t.put("c/pics/LOGO.GIF", logo);
        t.put("c/pics/FILES.BBS", "LOGO.GIF     Our logo\r\n");
        t.put("c/uploads/WOLF3D14.ZIP", wolf);  // no entry
        t.put("c/uploads/LOGO.GIF", logo);
        t.put("c/uploads/FILES.BBS", "LOGO.GIF     The logo again\r\n");
        t.put("c/uploads/FILES.BAK", t.read("c/games/FILES.BBS"));
        fs::create_hard_link(t.root / "c/uploads/WOLF3D14.ZIP", t.root / "c/uploads/WOLFHARD.ZIP");
        // The target is relative to the link's own directory, c/uploads, and so leads to area 1's
        // file.
        fs::create_symlink("../games/wolf3d.zip", t.root / "c/uploads/WOLFSYM.ZIP");
        t.put("c/junk/JUNKWOLF.ZIP", wolf);
        t.put("c/junk/JUNKLOGO.GIF", logo);
        // This has to come last: a file written after it would carry a fresh time.
        rest_all();
    }
    // The files' times an hour back, so that the cache may keep them.
    void rest_all() {
        for (auto& e : fs::recursive_directory_iterator(t.root / "c"))
            if (e.is_regular_file() && !e.is_symlink()) rest(e.path());
    }
    static void rest(const fs::path& p) {
        struct timespec ts[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
        utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW);
    }
    // A second opinion from a separate tool, so the hashes are not checked against kdupes itself.
    // The sum is 256 bits, 64 hex digits, and the file name that follows it is cut off.
    std::string sha256(const std::string& rel) {
        auto r = run_program({"/usr/bin/sha256sum", (t.root / rel).string()});
        return r.out.substr(0, 64);
    }
    // Takes the arguments by value because it puts the program in front and --json behind. Output
    // that is no JSON makes the parser throw, which fails the test.
    json run_json(std::vector<std::string> args, int want_code, std::string* err = nullptr) {
        args.insert(args.begin(), exe);
        args.push_back("--json");
        auto r = run_program(args);
        EXPECT_EQ(r.code, want_code) << r.err;
        if (err) *err = r.err;
        return json::parse(r.out);
    }
    // A snapshot of path and content, to be compared before and after a run: it shows files added,
    // removed or changed, but not changed times. The cache is left out because runs are meant to
    // write it.
    std::map<std::string, std::string> tree() {
        std::map<std::string, std::string> out;
        for (auto& e : fs::recursive_directory_iterator(t.root / "c")) {
            if (e.path().filename() == "KESTREL.HSH") continue;
            out[e.path().string()] = e.is_symlink() ? "link" : e.is_regular_file() ? t.read(fs::relative(e.path(), t.root).string()) : "";
        }
        return out;
    }
};

TEST_F(Kdupes, CopiesByContentInTextAndJson) {
    auto before = tree();
    auto r = run_program({exe});
    // The exit code is 1 when copies are found, 0 when there are none and 2 on an error.
    EXPECT_EQ(r.code, 1) << r.err;
    std::string w = sha256("c/games/wolf3d.zip"), l = sha256("c/pics/LOGO.GIF"), b = sha256("c/games/BANNER.GIF");
    // Groups run from the largest size down, and a link stands below the file it shares. The last
    // line counts only real copies: one extra wolf3d and one extra logo, 204800 + 3000 = 207800
    // bytes. The two banner names are shown but add nothing.
    EXPECT_EQ(r.out, "204800 bytes, SHA-256 " + w + "\n"
                     "  1\twolf3d.zip\tWolfenstein 3D \xc3\x9c" "ber alles the second line\n"
                     "  3\tWOLFSYM.ZIP\t(a link to the file above)\n"
                     "  3\tWOLF3D14.ZIP\t\n"
                     "  3\tWOLFHARD.ZIP\t(a link to the file above)\n"
                     "\n"
                     "5000 bytes, SHA-256 " + b + "\n"
                     "  1\tBANNER.GIF\t\n"
                     "  1\tBANNER2.GIF\t(a link to the file above)\n"
                     "\n"
                     "3000 bytes, SHA-256 " + l + "\n"
                     "  2\tLOGO.GIF\tOur logo\n"
                     "  3\tLOGO.GIF\tThe logo again\n"
                     "\n"
                     "2 groups of copies: 2 files beyond the first of each, 207800 bytes\n");
    EXPECT_EQ(tree(), before);  // nothing of the board changed

    json j = run_json({}, 1);
    // Three groups are listed though the totals below count two, since the banner's group holds
    // only links.
    ASSERT_EQ(j["groups"].size(), 3u);
    const json& g = j["groups"][0];
    EXPECT_EQ(g["size"], 204800);
    EXPECT_EQ(g["sha256"], w);
    ASSERT_EQ(g["files"].size(), 2u);
    EXPECT_EQ(g["files"][0]["area"], "1");
    EXPECT_EQ(g["files"][0]["name"], "wolf3d.zip");
    EXPECT_EQ(g["files"][0]["description"], "Wolfenstein 3D \xc3\x9c" "ber alles the second line");
    EXPECT_EQ(g["files"][0]["links"], json::parse(R"([{"area":"3","name":"WOLFSYM.ZIP","description":""}])"));
    EXPECT_EQ(g["files"][1]["name"], "WOLF3D14.ZIP");
    EXPECT_EQ(g["files"][1]["links"][0]["name"], "WOLFHARD.ZIP");
    EXPECT_EQ(j["groups"][1]["files"].size(), 1u);  // links of one file, no copy
    EXPECT_EQ(j["groups"][1]["files"][0]["links"][0]["name"], "BANNER2.GIF");
    EXPECT_EQ(j["groups"][2]["files"][1]["description"], "The logo again");
    EXPECT_EQ(j["copies"], json::parse(R"({"groups":2,"files":2,"bytes":207800})"));

    // One area; sizes from a floor up.  In area 3 alone the link to area 1's
    // file is that file's only name: it and WOLF3D14.ZIP are two files.
    json three = run_json({"--area", "3"}, 1);
    // The logo is no group here, as its other copy lies in area 2.
    ASSERT_EQ(three["groups"].size(), 1u);
    EXPECT_EQ(three["groups"][0]["files"][0]["links"][0]["name"], "WOLFHARD.ZIP");
    EXPECT_EQ(three["groups"][0]["files"][1]["name"], "WOLFSYM.ZIP");
    json one = run_json({"--area", "1"}, 0);  // links only: shown, yet no copies
    ASSERT_EQ(one["groups"].size(), 1u);
    EXPECT_EQ(one["copies"]["groups"], 0);
    json big = run_json({"--min-size", "4000"}, 1);
    // The floor of 4000 drops the logos at 3000 bytes and keeps the groups of 204800 and 5000.
    EXPECT_EQ(big["groups"].size(), 2u);
    auto none = run_program({exe, "--area", "2"});
    // Area 2 holds one copy of the logo and nothing to match it. Not even a line of totals is
    // printed, and there is no note about a cache because the runs above left one.
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "");
}

TEST_F(Kdupes, TheCacheIsKeptCheckedAndMadeAnew) {
    std::string err;
    json first = run_json({}, 1, &err);
    EXPECT_NE(err.find("no hash cache"), std::string::npos) << err;
    EXPECT_GT(first["read"]["files"], 0);
    fs::path cache = t.root / "c/bbs/KESTREL.HSH";
    ASSERT_TRUE(fs::exists(cache));
    // Kept to show later that a run with nothing new leaves the file untouched.
    auto stamp = fs::last_write_time(cache);

    // Unchanged: nothing is read, and the cache is not written again.
    json second = run_json({}, 1, &err);
    EXPECT_EQ(err, "");
    EXPECT_EQ(second["read"]["files"], 0);
    EXPECT_EQ(second["groups"], first["groups"]);
    EXPECT_EQ(fs::last_write_time(cache), stamp);

    // A copy changed in place, its size and modification time as they were:
    // the status-change time tells.
    struct stat st;
    // Taken before the change, because the write below moves the modification time.
    ASSERT_EQ(stat((t.root / "c/uploads/LOGO.GIF").c_str(), &st), 0);
    {
        // Opened for both reading and writing, so the file is not cut to nothing. The block closes
        // it before the times are put back; a write flushed later would move them again.
        std::fstream f(t.root / "c/uploads/LOGO.GIF", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(1500);
        // The exclusive or with a value other than zero makes certain that the byte differs.
        f.put(char(logo[1500] ^ 0x55));
    }
    // Both times go back as they were, but this call itself moves the status-change time to now,
    // and no argument can set that one.
    struct timespec ts[2] = {st.st_atim, st.st_mtim};
    utimensat(AT_FDCWD, (t.root / "c/uploads/LOGO.GIF").c_str(), ts, 0);
    json changed = run_json({}, 1, &err);
    EXPECT_EQ(changed["groups"].size(), 2u);  // the logos are no copies any more
    EXPECT_EQ(changed["groups"][1]["size"], 5000);
    // Only the changed logo is read again; the other hashes still come from the cache.
    EXPECT_EQ(changed["read"]["files"], 1);

    // Damaged caches: never trusted, made anew with a note, whole again after.
    struct {
        const char* what;
        // Changes the cache's bytes in memory; the loop then writes them back as the file.
        std::function<void(std::string&)> damage;
        const char* note;
    } cases[] = {
        {"truncated", [](std::string& c) { c.resize(c.size() - 30); }, "is truncated: it is made anew"},
        {"cut in the header", [](std::string& c) { c.resize(10); }, "is truncated: it is made anew"},
        {"a flipped bit", [](std::string& c) { c[c.size() - 5] ^= 4; }, "is corrupt: it is made anew"},
        {"another format", [](std::string& c) { c[8] = 0; }, "is of another format: it is made anew"},
        {"no cache at all", [](std::string& c) { c = "FILES.BBS of somebody else, with more than one line\r\nin it\r\n"; }, "(corrupt): it is made anew"},
    };
    for (auto& c : cases) {
        // Each round starts from a whole cache, since the runs of the round before made it anew.
        std::string bytes = t.read("c/bbs/KESTREL.HSH");
        c.damage(bytes);
        t.put("c/bbs/KESTREL.HSH", bytes);
        json again = run_json({}, 1, &err);
        EXPECT_NE(err.find(c.note), std::string::npos) << c.what << ": " << err;
        // Compared with the run after the logo was altered, not with the first one, which still
        // had the logos as copies.
        EXPECT_EQ(again["groups"], changed["groups"]) << c.what;
        // A second run proves the new cache good: no note, and no file read.
        json after = run_json({}, 1, &err);
        EXPECT_EQ(err, "") << c.what;
        EXPECT_EQ(after["read"]["files"], 0) << c.what;
    }
}

TEST_F(Kdupes, TwoRunsAtOnceLeaveAWholeCache) {
    for (int round = 0; round < 3; ++round) {
        // Without a cache both runs have to hash the files and write one.
        fs::remove(t.root / "c/bbs/KESTREL.HSH");
        std::string outs[2];
        pid_t pids[2];
        int fds[2];
        for (int i = 0; i < 2; ++i) {
            // Declared inside the loop because mkstemp writes over the X's and needs a fresh
            // pattern each time.
            char name[] = "/tmp/kdupes-out-XXXXXX";
            fds[i] = mkstemp(name);
            // With its name gone the file lives on through the descriptor and vanishes once that
            // is closed, even if the test stops early.
            unlink(name);
            posix_spawn_file_actions_t fa;
            posix_spawn_file_actions_init(&fa);
            posix_spawn_file_actions_adddup2(&fa, fds[i], 1);
            // Dropped, since whether a run still finds no cache depends on which one is ahead.
            posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
            char* argv[] = {exe.data(), const_cast<char*>("--json"), nullptr};
            // Started by hand because run_program returns only with a finished result, and here
            // both must be running before either is waited for.
            ASSERT_EQ(posix_spawn(&pids[i], exe.c_str(), &fa, nullptr, argv, environ), 0);
            posix_spawn_file_actions_destroy(&fa);
        }
        for (int i = 0; i < 2; ++i) {
            int st = 0;
            waitpid(pids[i], &st, 0);
            EXPECT_EQ(WEXITSTATUS(st), 1);
            char buf[4096];
            ssize_t n;
            // The child wrote through a duplicate of this descriptor, and the two share one file
            // position, which now stands at the end.
            lseek(fds[i], 0, SEEK_SET);
            while ((n = read(fds[i], buf, sizeof buf)) > 0) outs[i].append(buf, size_t(n));
            close(fds[i]);
        }
        // Only the groups must agree; how much each run read may differ with the timing.
        EXPECT_EQ(json::parse(outs[0])["groups"], json::parse(outs[1])["groups"]);
        std::string err;
        json after = run_json({}, 1, &err);
        EXPECT_EQ(err, "");
        EXPECT_EQ(after["read"]["files"], 0);
        // The name the cache is written under first must not be left behind. A directory of that
        // name is what stops the writing in the test of errors below.
        EXPECT_FALSE(fs::exists(t.root / "c/bbs/KESTREL$.HSH"));
    }
}

TEST_F(Kdupes, ExitCodesAndErrors) {
    EXPECT_EQ(run_program({exe, "--what"}).code, 2);
    EXPECT_EQ(run_program({exe, "--min-size", "x"}).code, 2);
    auto v = run_program({exe, "--version"});
    EXPECT_EQ(v.code, 0);
    EXPECT_EQ(v.out, "kdupes version 2.01\n");
    auto unknown = run_program({exe, "--area", "99"});
    EXPECT_EQ(unknown.code, 2);
    EXPECT_NE(unknown.err.find("no area 99"), std::string::npos);
    // An area whose directory is gone: the others are reported all the same.
    fs::remove_all(t.root / "c/pics");
    auto gone = run_program({exe});
    // The error outweighs the copies found: 2 and not 1, although the wolf3d group is still
    // printed.
    EXPECT_EQ(gone.code, 2);
    EXPECT_NE(gone.err.find("area 2: C:\\PICS\\"), std::string::npos) << gone.err;
    EXPECT_NE(gone.out.find("WOLF3D14.ZIP"), std::string::npos);
    // The cache cannot be written: a note, the report as ever.
    fs::remove(t.root / "c/bbs/KESTREL.HSH");
    // A directory in this place blocks the file whatever rights the user has, where a
    // write-protected directory would not stop root.
    fs::create_directory(t.root / "c/bbs/KESTREL$.HSH");
    // Areas 1 and 3 only, as the missing area 2 would turn the exit code into 2. A cache that
    // cannot be written does not alter the code.
    auto stuck = run_program({exe, "--area", "1", "--area", "3"});
    EXPECT_EQ(stuck.code, 1);
    EXPECT_NE(stuck.err.find("could not be written"), std::string::npos) << stuck.err;
    EXPECT_FALSE(fs::exists(t.root / "c/bbs/KESTREL.HSH"));
    // Kept for last, since it replaces the whole profile and no later run could find an area.
    t.put("c/bbs/KESTREL.PRO", "NO_SUCH_KEYWORD 1\r\n");
    EXPECT_EQ(run_program({exe}).code, 2);
}

// On a terminal the error stream shows the progress, and the line is
// cleared at the end; the report on standard output has none of it.
TEST_F(Kdupes, ProgressOnlyOnATerminal) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    char name[] = "/tmp/kdupes-out-XXXXXX";
    int out = mkstemp(name);
    unlink(name);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out, 1);
    // Only the error stream is the terminal; standard output is a plain file, so the two can be
    // checked apart.
    posix_spawn_file_actions_adddup2(&fa, slave, 2);
    char* argv[] = {exe.data(), nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    // The test's own copy has to go: while any descriptor of this side is open, reading the master
    // would wait for ever instead of ending.
    close(slave);
    std::string err;
    char buf[4096];
    ssize_t n;
    while ((n = read(master, buf, sizeof buf)) > 0) err.append(buf, size_t(n));  // EIO once the program is gone
    // Waited for only after all output is read, since a program stuck on a full terminal buffer
    // would never exit.
    int st = 0;
    waitpid(pid, &st, 0);
    close(master);
    EXPECT_EQ(WEXITSTATUS(st), 1);
    // The total is not fixed at the start: it stands at 6 files here and has grown to 11 by the
    // end.
    EXPECT_NE(err.find("kdupes: 0 of 6 files, 0 of 1 MB hashed"), std::string::npos) << err;
    EXPECT_NE(err.find("11 of 11 files"), std::string::npos) << err;
    // A carriage return and the sequence that erases to the end of the line, four bytes in all,
    // must be the very last output.
    EXPECT_EQ(err.substr(err.size() - 4), "\r\x1b[K") << err;
    std::string report;
    lseek(out, 0, SEEK_SET);
    while ((n = read(out, buf, sizeof buf)) > 0) report.append(buf, size_t(n));
    close(out);
    EXPECT_EQ(report.find('\x1b'), std::string::npos);
    EXPECT_NE(report.find("2 groups of copies"), std::string::npos);
}

}  // namespace
