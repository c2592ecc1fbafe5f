// The board's history: each run's record, and khistory's undo putting the
// lists back byte for byte while what others did since stays.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include "core/settings.h"
#include "listing/describe.h"
#include "listing/history.h"
#include "run_util.h"
#include "ops/actions.h"
#include "platform/keymap.h"
#include "shell/dispatch.h"
#include "shell_fixture.h"

namespace {

struct History : ::testing::TestWithParam<const char*> {
    scratch_tree t;
    std::string exe, kh;
    const std::string a1_before = "-- Area one --\r\nZED.ZIP   Hand-edited, keep me\r\n  (continued)\r\n"
                                  "GAME.ZIP     A game\r\nOLD.ZIP      The file is gone\r\n";
    const std::string a2_before = "B.ZIP        bee\r\nA.ZIP        ay\r\n";

    void SetUp() override {
        exe = board_home(t, GetParam());
        kh = board_home(t, "khistory");
        setenv("COMSPEC", bin("kcmd").c_str(), 1);
        profile("");
        lay_out();
    }
    void TearDown() override { unsetenv("COMSPEC"); }
    void profile(const std::string& more) {
        t.put("c/bbs/KESTREL.PRO", "FILEAREA 1 C:\\A1 Area one\r\nFILEAREA 2 C:\\A2 Area two\r\nFN_PKUNZIP " + bin("kunzip") +
                                       "\r\nDIZ_REPLACE ALL\r\n" + more);
    }
    void lay_out() {
        fs::remove_all(t.root / "c/a1");
        fs::remove_all(t.root / "c/a2");
        t.put("work/FILE_ID.DIZ", "From the archive\r\n");
        t.dir("c/a1");
        for (const char* z : {"ZED.ZIP", "NEW.ZIP"})
            ASSERT_EQ(run_program({"/usr/bin/zip", "-q", "-j", (t.root / "c/a1" / z).string(),
                                   (t.root / "work/FILE_ID.DIZ").string()})
                          .code,
                      0);
        t.put("c/a1/GAME.ZIP", "not a zip");
        t.put("c/a1/FILES.BBS", a1_before);
        t.put("c/a2/A.ZIP", "a");
        t.put("c/a2/B.ZIP", "b");
        t.put("c/a2/C.ZIP", "c");
        t.put("c/a2/FILES.BBS", a2_before);
    }
    nlohmann::json runs() {
        auto r = run_program({kh, "list", "--json"});
        EXPECT_EQ(r.code, 0) << r.err;
        return nlohmann::json::parse(r.out);
    }
    // The run a log names ("(history ID)").
    static std::string run_in(const std::string& log) {
        size_t at = log.rfind("(history ");
        return at == std::string::npos ? std::string() : log.substr(at + 9, log.find(')', at) - at - 9);
    }
};

// Each run taken back puts both lists back byte for byte; another writer's
// line appended since stays where it is; an entry changed since is kept and
// named; the undo is a run of its own, and undoing it brings the run's
// changes back.
TEST_P(History, UndoPutsEachRunBack) {
    for (std::vector<std::string> opts : {std::vector<std::string>{"-I", "-R"}, {"-D", "-R"}, {"-S", "-R"}, {"-E", "-R"}}) {
        SCOPED_TRACE(opts[0]);
        for (int variant = 0; variant < 3; ++variant) {
            SCOPED_TRACE(variant);
            lay_out();
            std::vector<std::string> argv = {exe};
            argv.insert(argv.end(), opts.begin(), opts.end());
            auto r = run_program(argv);
            ASSERT_EQ(r.code, 0) << r.out << r.err;
            std::string id = run_in(r.out);
            ASSERT_FALSE(id.empty()) << r.out;
            std::string a1_after = t.read("c/a1/FILES.BBS"), a2_after = t.read("c/a2/FILES.BBS");
            ASSERT_NE(a1_after, a1_before);
            std::string a1_expected = a1_before;
            if (variant == 1) {
                // Another writer appends after the run.
                t.put("c/a1/FILES.BBS", a1_after + "LATE.ZIP     tossed in\r\n");
                a1_expected += "LATE.ZIP     tossed in\r\n";
            }
            std::string changed_since;
            if (variant == 2) {
                // The sysop edits an entry the run changed (or added).
                size_t at = a1_after.find("ZED.ZIP");
                std::string line = a1_after.substr(at, a1_after.find('\n', at) + 1 - at);
                if (line != "ZED.ZIP   Hand-edited, keep me\r\n") {
                    std::string edited = a1_after;
                    edited.replace(at, line.size(), "ZED.ZIP      Edited again\r\n");
                    t.put("c/a1/FILES.BBS", edited);
                    changed_since = "C:\\A1\\ZED.ZIP changed since; kept";
                }
            }
            auto u = run_program({kh, "undo", id});
            if (!changed_since.empty()) {
                EXPECT_EQ(u.code, 1) << u.out << u.err;
                EXPECT_NE(u.out.find(changed_since), std::string::npos) << u.out;
                EXPECT_NE(t.read("c/a1/FILES.BBS").find("ZED.ZIP      Edited again\r\n"), std::string::npos);
                continue;
            }
            EXPECT_EQ(u.code, 0) << u.out << u.err;
            EXPECT_EQ(t.read("c/a1/FILES.BBS"), a1_expected) << u.out;
            EXPECT_EQ(t.read("c/a2/FILES.BBS"), a2_before) << u.out;
            if (variant == 0) {
                // The undo of the undo: the run's lists again.
                std::string undo_id = run_in(u.out);
                ASSERT_NE(undo_id, id);
                auto again = run_program({kh, "undo", undo_id});
                EXPECT_EQ(again.code, 0) << again.out << again.err;
                EXPECT_EQ(t.read("c/a1/FILES.BBS"), a1_after);
                EXPECT_EQ(t.read("c/a2/FILES.BBS"), a2_after);
            }
        }
    }
}

// What list and show say of a run, read back by a JSON parser; the record
// is the board's alone.
TEST_P(History, ListAndShow) {
    ASSERT_EQ(run_program({exe, "-I", "-R"}).code, 0);
    auto all = runs();
    ASSERT_EQ(all.size(), 1u);
    const auto& run = all[0];
    EXPECT_EQ(run["command"], std::string(GetParam()) + " -I -R");
    EXPECT_EQ(run["areas"], 2);
    EXPECT_EQ(run["added"], 2);  // NEW.ZIP in A1, C.ZIP in A2
    EXPECT_FALSE(run["ended"].is_null());
    std::string id = run["id"];
    auto s = run_program({kh, "show", id, "--json"});
    ASSERT_EQ(s.code, 0) << s.err;
    auto shown = nlohmann::json::parse(s.out);
    ASSERT_EQ(shown["areas"].size(), 2u);
    EXPECT_EQ(shown["areas"][0]["filesbbs"], "C:\\A1\\FILES.BBS");
    EXPECT_EQ(shown["areas"][0]["changes"][0]["kind"], "added");
    EXPECT_EQ(shown["areas"][0]["changes"][0]["new"][0], "NEW.ZIP\r");
    auto text = run_program({kh, "show", id});
    EXPECT_NE(text.out.find("--- C:\\A1\\FILES.BBS (before " + id + ")\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\n+NEW.ZIP\n"), std::string::npos) << text.out;
    struct stat st;
    ASSERT_EQ(stat((t.root / "c/bbs/HISTORY" / id).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Usage errors and a run that is not there.
    for (std::vector<std::string> bad : {std::vector<std::string>{"show"}, {"undo", "20200101-000000-1"},
                                         {"show", "../../etc"}, {"list", "--dry-run"}})
        EXPECT_EQ(run_program([&] {
                      std::vector<std::string> a = {kh};
                      a.insert(a.end(), bad.begin(), bad.end());
                      return a;
                  }())
                      .code,
                  2)
            << bad[0];
}

// Records older than HISTORY_DAYS go at the start of a run; anything in
// HISTORY/ that is no run's record stays.
TEST_P(History, OldRecordsArePruned) {
    profile("HISTORY_DAYS 7\r\n");
    t.put("c/bbs/HISTORY/20200101-000000-1/RUN.TXT", "Kestrel history record\nProgram: KESTREL2\n");
    std::time_t now = std::time(nullptr) - 86400;
    char recent[32];
    std::strftime(recent, sizeof recent, "%Y%m%d-%H%M%S-2", std::localtime(&now));
    t.put("c/bbs/HISTORY/" + std::string(recent) + "/RUN.TXT", "Kestrel history record\nProgram: KESTREL2\n");
    t.put("c/bbs/HISTORY/NOTES", "mine");
    ASSERT_EQ(run_program({exe, "-S", "-R"}).code, 0);
    EXPECT_FALSE(fs::exists(t.root / "c/bbs/HISTORY/20200101-000000-1"));
    EXPECT_TRUE(fs::exists(t.root / "c/bbs/HISTORY" / recent));
    EXPECT_TRUE(fs::exists(t.root / "c/bbs/HISTORY/NOTES"));
    EXPECT_EQ(runs().size(), 2u);
}

// A home where the history cannot be written: with HISTORY_DAYS in the
// profile the areas fail and stay as they were; without it the run goes on
// and says so once.
TEST_P(History, HomeThatCannotBeWritten) {
    t.put("c/bbs/HISTORY", "a file where the directory would be");
    profile("HISTORY_DAYS 30\r\n");
    auto r = run_program({exe, "-I", "-R"});
    EXPECT_EQ(r.code, 14) << r.out << r.err;
    EXPECT_NE(r.err.find("No history kept: "), std::string::npos) << r.err;
    EXPECT_EQ(t.read("c/a1/FILES.BBS"), a1_before);
    EXPECT_EQ(t.read("c/a2/FILES.BBS"), a2_before);
    profile("");
    r = run_program({exe, "-I", "-R"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    size_t said = 0;
    for (size_t at = 0; (at = r.err.find("No history kept: ", at)) != std::string::npos; ++at) ++said;
    EXPECT_EQ(said, 1u) << r.err;
    EXPECT_NE(t.read("c/a1/FILES.BBS"), a1_before);
}

// A run killed mid-way leaves a record of what it had changed, which says
// it did not end, and which undo takes back.
TEST_P(History, KilledRunLeavesARecord) {
    // The second area's unpacker never ends.
    std::string hang = (t.root / "hang").string();
    t.put("hang", "#!/bin/sh\nexec sleep 60\n");
    fs::permissions(t.root / "hang", fs::perms::owner_all);
    profile("FN_ARJ " + hang + "\r\n");
    t.put("c/a2/STUCK.ARJ", "x");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        dup2(out[1], 1);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 2);
        execl(exe.c_str(), exe.c_str(), "-I", "-D", "-R", (char*)nullptr);
        _exit(127);
    }
    close(out[1]);
    std::string seen;
    char buf[256];
    ssize_t n;
    while (seen.find("Processing directory: C:\\A2\\") == std::string::npos && (n = read(out[0], buf, sizeof buf)) > 0)
        seen.append(buf, size_t(n));
    close(out[0]);
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_NE(seen.find("C:\\A1\\: "), std::string::npos) << seen;
    auto all = runs();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(all[0]["ended"].is_null());
    EXPECT_NE(run_program({kh, "list"}).out.find("did not end"), std::string::npos);
    auto u = run_program({kh, "undo", all[0]["id"].get<std::string>()});
    EXPECT_EQ(u.code, 0) << u.out << u.err;
    EXPECT_EQ(t.read("c/a1/FILES.BBS"), a1_before);
}

// The record of a change is the same however the writer's text comes in
// pieces (cut in a line, between an entry and the lines under it, a byte at
// a time), and finds what changed: an entry added, one changed, one
// removed, a name met twice, the order.
TEST(HistoryRecord, SameForEveryCutOfTheText) {
    const std::string before = "-- top --\r\nB.ZIP  bee\r\n  more of b\r\nA.ZIP  ay\r\nD.ZIP  dee\r\nA.ZIP  twice\r\n";
    const std::string after = "-- top --\r\nA.ZIP  ay\r\nA.ZIP  twice\r\nB.ZIP  bee, changed\r\n  more of b\r\n"
                              "C.ZIP  new\r\nlast line without its end";
    auto in_pieces = [&](std::vector<size_t> cuts) {
        return [&, cuts](const std::function<bool(std::string_view)>& put) {
            size_t from = 0;
            for (size_t c : cuts) {
                put(std::string_view(after).substr(from, c - from));
                from = c;
            }
            put(std::string_view(after).substr(from));
        };
    };
    area_counts whole;
    std::string expected = changes_part("C:\\A\\FILES.BBS", "0001.BBS", before, in_pieces({}), whole);
    EXPECT_EQ(whole.added, 2) << expected;  // C.ZIP, and the last line
    EXPECT_EQ(whole.changed, 1) << expected;
    EXPECT_EQ(whole.removed, 1) << expected;  // D.ZIP
    EXPECT_TRUE(whole.reordered);
    EXPECT_NE(expected.find("Changed: B.ZIP\n-B.ZIP  bee\r\n-  more of b\r\n+B.ZIP  bee, changed\r\n+  more of b\r\n"),
              std::string::npos)
        << expected;
    for (size_t cut = 1; cut < after.size(); ++cut) {
        area_counts c;
        EXPECT_EQ(changes_part("C:\\A\\FILES.BBS", "0001.BBS", before, in_pieces({cut}), c), expected) << cut;
    }
    std::vector<size_t> every;
    for (size_t cut = 1; cut < after.size(); ++cut) every.push_back(cut);
    area_counts c;
    EXPECT_EQ(changes_part("C:\\A\\FILES.BBS", "0001.BBS", before, in_pieces(every), c), expected);
}

// Texts of the same lines in another order: a sort only reorders, but
// descriptions that trade places, a comment line that moves to another
// entry or an entry that appears twice are changes.
TEST(HistoryRecord, ReorderedOnlyWhenEveryEntryIsTheSame) {
    const std::string before = "A.ZIP  ay\r\n  under a\r\nB.ZIP  bee\r\nC.ZIP  cee\r\n";
    struct {
        const char* after;
        int added, changed, removed;
        bool reordered;
    } cases[] = {
        {"A.ZIP  ay\r\n  under a\r\nB.ZIP  bee\r\nC.ZIP  cee\r\n", 0, 0, 0, false},
        {"C.ZIP  cee\r\nA.ZIP  ay\r\n  under a\r\nB.ZIP  bee\r\n", 0, 0, 0, true},
        {"A.ZIP  bee\r\n  under a\r\nB.ZIP  ay\r\nC.ZIP  cee\r\n", 0, 2, 0, false},
        {"A.ZIP  ay\r\nB.ZIP  bee\r\n  under a\r\nC.ZIP  cee\r\n", 0, 2, 0, false},
        {"A.ZIP  ay\r\n  under a\r\nB.ZIP  bee\r\nB.ZIP  bee\r\n", 1, 0, 1, false},
        {"B.ZIP  bee\nA.ZIP  ay\r\n  under a\r\nC.ZIP  cee\r\n", 0, 1, 0, true},
    };
    for (const auto& c : cases) {
        area_counts n;
        std::string after = c.after;
        std::string part = changes_part("C:\\A\\FILES.BBS", "0001.BBS", before,
                                        [&](const std::function<bool(std::string_view)>& put) { put(after); }, n);
        EXPECT_EQ(n.added, c.added) << part;
        EXPECT_EQ(n.changed, c.changed) << part;
        EXPECT_EQ(n.removed, c.removed) << part;
        EXPECT_EQ(n.reordered, c.reordered) << part;
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, History, ::testing::Values("kestrel", "KESTREL2"));

// A session in the shell: a description edited and a file moved to another
// area are one run; undone after the file was moved back, both lists are
// as they were.  Before it came back, undo names it and leaves its lists.
// The shell's History shows the run.
struct HistoryInShell : shell_test {};

TEST_F(HistoryInShell, EditAndMoveTakenBack) {
    std::string kh = board_home(t, "khistory");
    t.put("c/bbs/KESTREL.PRO", "FILEAREA GAMES C:\\GAMES Games\r\nFILEAREA PICS C:\\PICS Pictures\r\n");
    std::string games = t.read("c/games/FILES.BBS"), pics = t.read("c/pics/FILES.BBS");
    profile_path = "C:\\BBS\\KESTREL.PRO";
    history_setup h;
    h.home = history_home_of(profile_path);
    ASSERT_EQ(h.home, (t.root / "c/bbs").string());
    h.program = "KESTREL2";
    h.command = "KESTREL2";
    history_begin(h);
    set_listing_dir("C:\\GAMES\\");
    load_current();
    std::string text = "A game, edited";
    set_description(row_of("GAME.ZIP"), text, SD_PLAIN);
    tag_row(row_of("PUZZLE.ARJ"));
    bool reload = false;
    con_script_keys({KEY_BIOS_DOWN, KEY_BIOS_ENTER});
    dispatch_action(act_move_tagged, reload);
    history_finish();
    ASSERT_TRUE(fs::exists(t.root / "c/pics/PUZZLE.ARJ"));
    ASSERT_NE(t.read("c/pics/FILES.BBS").find("PUZZLE.ARJ"), std::string::npos);
    std::string id = history_run_id();
    ASSERT_FALSE(id.empty());
    // F10's History lists the run; Enter shows its changes in the viewer.
    std::string screens;
    con_script_on_read([&] {
        for (int r = 1; r <= 25; ++r) screens += row(r) + "\n";
    });
    con_script_keys({KEY_BIOS_ENTER, KEY_BIOS_ESC, KEY_BIOS_ESC});
    dispatch_action(act_history, reload);
    con_script_on_read(nullptr);
    EXPECT_NE(screens.find("KESTREL2"), std::string::npos) << screens;
    EXPECT_NE(screens.find("2 areas  +1 ~1 -1"), std::string::npos) << screens;
    EXPECT_NE(screens.find("+GAME.ZIP     A game, edited"), std::string::npos) << screens;
    EXPECT_NE(screens.find("Moved: C:\\GAMES\\PUZZLE.ARJ to C:\\PICS\\PUZZLE.ARJ"), std::string::npos) << screens;
    auto dry = run_program({kh, "undo", id, "--dry-run"});
    EXPECT_EQ(dry.code, 1) << dry.out << dry.err;
    EXPECT_NE(dry.out.find("C:\\GAMES\\PUZZLE.ARJ was moved to C:\\PICS\\PUZZLE.ARJ; not brought back"), std::string::npos)
        << dry.out;
    EXPECT_NE(dry.out.find("+GAME.ZIP     A game to play *"), std::string::npos) << dry.out;
    fs::rename(t.root / "c/pics/PUZZLE.ARJ", t.root / "c/games/PUZZLE.ARJ");
    auto u = run_program({kh, "undo", id});
    EXPECT_EQ(u.code, 0) << u.out << u.err;
    EXPECT_EQ(t.read("c/games/FILES.BBS"), games);
    EXPECT_EQ(t.read("c/pics/FILES.BBS"), pics);
}

// A session whose profile asks for the history, in a home where it cannot
// be written: the change is not saved, the session goes on.
TEST_F(HistoryInShell, ChangeThatCannotBeRecordedIsNotSaved) {
    t.put("c/bbs/HISTORY", "a file where the directory would be");
    history_setup h;
    h.home = (t.root / "c/bbs").string();
    h.required = true;
    history_begin(h);
    load_current();
    std::string games = t.read("c/games/FILES.BBS");
    bool throws = filesbbs_failure_throws;
    filesbbs_failure_throws = true;
    std::string text = "A game, edited";
    EXPECT_THROW(set_description(row_of("GAME.ZIP"), text, SD_PLAIN), filesbbs_not_saved);
    filesbbs_failure_throws = throws;
    history_finish();
    EXPECT_EQ(t.read("c/games/FILES.BBS"), games);
}

}  // namespace
