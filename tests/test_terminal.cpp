// The real program on a pseudo-terminal, read back through a virtual terminal:
// characters, colours, keys, what is sent, and the terminal put back.
#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>

#include "run_util.h"
#include "vterm_harness.h"

namespace {

// The program beside a profile of its own; both builds.
struct Terminal : ::testing::TestWithParam<const char*> {
    vterm_run r;
    scratch_tree t;
    std::string exe;
    void SetUp() override {
        t.put("bbs/KESTREL.PRO", "* nothing to set\n");
        fs::create_symlink(bin(GetParam()), t.root / "bbs" / GetParam());
        exe = (t.root / "bbs" / GetParam()).string();
    }
    void TearDown() override { vt_free(r); }
    // Esc, the exit question, y: the program ends with 0.
    void quit() {
        vt_send(r, "\x1b");
        ASSERT_TRUE(vt_wait_text(r, "Are you sure you want to Exit?"));
        vt_send(r, "y");
        EXPECT_EQ(vt_finish(r), 0);
    }
};

INSTANTIATE_TEST_SUITE_P(Builds, Terminal, ::testing::Values("KESTREL2", "kestrel"));

TEST_P(Terminal, DrawsCodePage437InColour) {
    ASSERT_TRUE(vt_start(r, {exe}, 25, 80, {}, (t.root / "bbs").string()));
    ASSERT_TRUE(vt_wait_text(r, "Kestrel version 2.01"));
    ASSERT_TRUE(vt_wait_text(r, "F10=Menu"));  // the whole screen has arrived
    vt_pump(r, 100);
    EXPECT_EQ(vt_char(r, 1, 1), U'\u2554');   // double-line corner
    EXPECT_EQ(vt_char(r, 1, 2), U'\u2550');
    EXPECT_EQ(vt_char(r, 25, 80), U'\u255D');  // the bottom-right cell, no scroll
    EXPECT_EQ(vt_char(r, 1, 80), U'\u2557');
    EXPECT_EQ(vt_attr(r, 1, 1), 0x1E);         // yellow on blue
    vt_send(r, "\x1b-");                       // Alt+-: the key-code display
    ASSERT_TRUE(vt_wait_text(r, "Hit ESC to exit"));
    EXPECT_NE(vt_screen(r).find("\u250C\u2500"), std::string::npos);
    int row = 0;
    for (int i = 1; i <= 25 && !row; ++i)
        if (vt_row(r, i).find("Hit ESC") != std::string::npos) row = i;
    EXPECT_EQ(vt_attr(r, row, 40), 0x30);      // black on cyan
    vt_send(r, "\x1b[1;5D");                   // Ctrl+Left
    EXPECT_TRUE(vt_wait_text(r, "7300"));
    vt_send(r, "\x1b");
    for (int i = 0; i < 100 && vt_screen(r).find("Hit ESC to exit") != std::string::npos; ++i) vt_pump(r, 20);
    EXPECT_EQ(vt_screen(r).find("Hit ESC to exit"), std::string::npos);  // the screen beneath is back
    EXPECT_NE(vt_screen(r).find("File Areas"), std::string::npos);
    quit();
}

TEST_P(Terminal, SendsOnlyWhatChanged) {
    ASSERT_TRUE(vt_start(r, {exe}, 25, 80, {}, (t.root / "bbs").string()));
    ASSERT_TRUE(vt_wait_text(r, "Kestrel version 2.01"));
    vt_send(r, "\x1b-");
    ASSERT_TRUE(vt_wait_text(r, "Hit ESC to exit"));
    vt_pump(r, 150);
    vt_send(r, "a");
    size_t bytes = 0;
    for (int i = 0; i < 20; ++i) {
        struct pollfd p {r.fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        char buf[4096];
        ssize_t n = read(r.fd, buf, sizeof buf);
        if (n > 0) bytes += size_t(n);
    }
    EXPECT_GT(bytes, 0u);
    EXPECT_LT(bytes, 120u);  // a whole screen is several thousand
}

// A "please wait" window reaches the terminal while the work goes on: here
// the work is an unpacker that waits until the window has been seen.
TEST_P(Terminal, WaitingWindowIsSeenAtOnce) {
    std::string go = (t.root / "go").string();
    t.put("bbs/slow/A.ZIP", "a");
    t.put("bbs/unpack", "#!/bin/sh\nwhile [ ! -e " + go + " ]; do sleep 0.05; done\n"
                        "printf 'from the unpacker\\r\\n' > \"$2/FILE_ID.DIZ\"\n");
    fs::permissions(t.root / "bbs/unpack", fs::perms::owner_all);
    t.put("bbs/KESTREL.PRO", "FN_PKUNZIP " + (t.root / "bbs/unpack").string() + "\n");
    ASSERT_TRUE(vt_start(r, {exe}, 25, 80, {"KESTREL_DRIVES=C=" + (t.root / "bbs").string(), "COMSPEC=" + bin("kcmd")},
                         (t.root / "bbs/slow").string()));
    ASSERT_TRUE(vt_wait_text(r, "F10=Menu"));
    vt_send(r, "\x1b[B");  // Down onto A.ZIP
    vt_send(r, "d");
    EXPECT_TRUE(vt_wait_text(r, "Unpacking A.ZIP (Esc cancels)...")) << vt_screen(r);
    std::ofstream(t.root / "go") << "";
    EXPECT_TRUE(vt_wait_text(r, "from the unpacker")) << vt_screen(r);
    quit();
}

// A UTF-8 FILES.BBS on a UTF-8 terminal: each character arrives as itself
// (one without a code page 437 glyph as one small square), and characters
// typed as UTF-8 go into the file as UTF-8.
TEST_P(Terminal, Utf8DescriptionsShownAndTyped) {
    t.dir("bbs/u");
    t.put("bbs/u/FILES.BBS", "TETRIS.ARJ   T\xC3\xA9tris clone en fran\xC3\xA7" "ais \xE2\x98\x85\r\n");
    t.put("bbs/u/TETRIS.ARJ", "t");
    ASSERT_TRUE(vt_start(r, {exe}, 25, 80,
                         {"KESTREL_DRIVES=C=" + (t.root / "bbs").string(), "TERM=xterm-256color", "LC_ALL=C.UTF-8"},
                         (t.root / "bbs/u").string()));
    ASSERT_TRUE(vt_wait_text(r, "F10=Menu"));
    vt_pump(r, 100);
    // What the terminal is sent, read here and passed on to the screen.
    auto take = [&](const std::string& until) {
        std::string got;
        for (int i = 0; i < 150 && got.find(until) == std::string::npos; ++i) {
            struct pollfd p {r.fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            char buf[4096];
            ssize_t n = read(r.fd, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, size_t(n));
            vt_feed(r, buf, size_t(n));
        }
        return got;
    };
    vt_send(r, "\x1b[B\x1b[B");  // Down past FILES.BBS onto TETRIS.ARJ: its description
    std::string sent = take("\xE2\x96\xA0");
    EXPECT_NE(sent.find("T\xC3\xA9tris clone en fran\xC3\xA7" "ais \xE2\x96\xA0"), std::string::npos);
    EXPECT_EQ(sent.find("\xE2\x94\x9C\xE2\x8C\x90"), std::string::npos);  // never the bytes' own glyphs
    EXPECT_NE(vt_screen(r).find("T\u00E9tris clone en fran\u00E7ais \u25A0 "), std::string::npos) << vt_screen(r);
    vt_send(r, "\n");  // Ctrl+J: edit the description
    ASSERT_TRUE(vt_wait_text(r, "Editing keys:"));
    vt_send(r, "\x1b[F\x1b[C Caf\xC3\xA9\xE2\x82\xAC\r");  // End, Right, " Café€", Enter
    std::string want = "TETRIS.ARJ   T\xC3\xA9tris clone en fran\xC3\xA7" "ais \xE2\x98\x85 Caf\xC3\xA9\xE2\x82\xAC\r\n";
    for (int i = 0; i < 150 && t.read("bbs/u/FILES.BBS") != want; ++i) vt_pump(r, 20);
    EXPECT_EQ(t.read("bbs/u/FILES.BBS"), want);
    EXPECT_TRUE(vt_wait_text(r, "\u25A0 Caf\u00E9\u25A0")) << vt_screen(r);
    quit();
}

// A long name in UTF-8 takes one cell per character in its row and on the
// frame line, so the row's date and size stay in their columns.
TEST_P(Terminal, Utf8LongNameKeepsTheColumns) {
    if (std::string(GetParam()) != "KESTREL2") GTEST_SKIP() << "the DOS build lists 8.3 names only";
    t.put("bbs/KESTREL.PRO", "LONG_NAMES 1\n");
    t.dir("bbs/u");
    t.put("bbs/u/\xC3\x9Cn\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9.zip", "1234567");
    ASSERT_TRUE(vt_start(r, {exe}, 25, 80,
                         {"KESTREL_DRIVES=C=" + (t.root / "bbs").string(), "TERM=xterm-256color", "LC_ALL=C.UTF-8"},
                         (t.root / "bbs/u").string()));
    ASSERT_TRUE(vt_wait_text(r, "F10=Menu"));
    vt_send(r, "\x1b[B");  // Down, from <..> to the file
    ASSERT_TRUE(vt_wait_text(r, "\u00DCn\u00EFc\u00F6d\u00E9.zip\u2500")) << vt_screen(r);
    std::string row = vt_row(r, 4);
    EXPECT_NE(row.find("\u00DCn\u00EFc\u00F6d\u00E9.zip  "), std::string::npos) << row;
    EXPECT_EQ(vt_char(r, 4, 38), U'7') << row;  // the size's last digit, as in every row
    quit();
}

// The typing cursor shows in a prompt under terminals whose cvvis does not
// undo civis (tmux, screen).
TEST_P(Terminal, TypingCursorIsVisible) {
    for (const char* type : {"tmux-256color", "screen", "xterm-256color"}) {
        vterm_run v;
        ASSERT_TRUE(vt_start(v, {exe}, 25, 80, {std::string("TERM=") + type}, (t.root / "bbs").string()));
        ASSERT_TRUE(vt_wait_text(v, "F10=Menu")) << type;
        vt_pump(v, 100);
        EXPECT_FALSE(v.cursor_visible) << type;
        vt_send(v, "n");
        ASSERT_TRUE(vt_wait_text(v, "Enter new directory")) << type;
        vt_pump(v, 100);
        EXPECT_TRUE(v.cursor_visible) << type;
        vt_send(v, "\x1b");
        vt_pump(v, 100);
        vt_send(v, "\x1b");
        ASSERT_TRUE(vt_wait_text(v, "Are you sure you want to Exit?")) << type;
        vt_send(v, "y");
        EXPECT_EQ(vt_finish(v), 0) << type;
        vt_free(v);
    }
}

// A resize lays the screen out at once for the new size, as a session
// started at it; a terminal too small for any screen shows the size it
// needs until it is large enough again.  A window open meanwhile keeps its
// screen, and the new layout comes when it closes.
TEST_P(Terminal, ResizeLaysTheScreenOutAgain) {
    ASSERT_TRUE(vt_start(r, {exe}, 25, 80, {}, (t.root / "bbs").string()));
    ASSERT_TRUE(vt_wait_text(r, "F10=Menu"));
    auto bottom_corner_at = [&](int row) {
        for (int i = 0; i < 200 && vt_char(r, row, 1) != U'\u255a'; ++i) vt_pump(r, 10);
        return vt_char(r, row, 1) == U'\u255a' && vt_screen(r).find("F10=Menu") != std::string::npos;
    };
    vt_resize(r, 40, 100);
    EXPECT_TRUE(bottom_corner_at(40)) << vt_screen(r);
    EXPECT_EQ(vt_char(r, 1, 1), U'\u2554');
    vt_resize(r, 20, 70);
    EXPECT_TRUE(vt_wait_text(r, "Needs 80x24; this is 70x20", 2000)) << vt_screen(r);
    EXPECT_EQ(vt_screen(r).find("F10=Menu"), std::string::npos);
    vt_resize(r, 24, 80);
    EXPECT_TRUE(bottom_corner_at(24)) << vt_screen(r);
    EXPECT_EQ(vt_screen(r).find("Needs 80x"), std::string::npos);
    // Resized under the exit question: laid out when it is answered.
    vt_send(r, "\x1b");
    ASSERT_TRUE(vt_wait_text(r, "Are you sure you want to Exit?"));
    vt_resize(r, 30, 80);
    vt_pump(r, 200);
    EXPECT_TRUE(vt_wait_text(r, "Are you sure you want to Exit?", 2000)) << vt_screen(r);
    vt_send(r, "n");
    EXPECT_TRUE(bottom_corner_at(30)) << vt_screen(r);
    quit();
}

// Outside programs start on a clean screen; at exit the operator's own
// screen is there as it was, without their output.
TEST_P(Terminal, OutsideProgramsOnACleanScreen) {
    t.put("bbs/KESTREL.PRO", "USER_FUNC_1 \"Say\" /bin/sh -c \"echo FROM-OUTSIDE; sleep 1\"\n");
    ASSERT_TRUE(vt_start(r, {exe}, 25, 80, {"COMSPEC=" + bin("kcmd")}, (t.root / "bbs").string()));
    vt_feed(r, "the operator's shell\r\n", 22);
    ASSERT_TRUE(vt_wait_text(r, "F10=Menu"));
    vt_send(r, "\x1b" "1");  // Alt+1
    ASSERT_TRUE(vt_wait_text(r, "FROM-OUTSIDE"));
    std::string during = vt_screen(r);
    EXPECT_EQ(during.find("F10=Menu"), std::string::npos) << during;
    EXPECT_EQ(during.find("operator's shell"), std::string::npos) << during;
    ASSERT_TRUE(vt_wait_text(r, "F10=Menu", 5000));
    quit();
    std::string after = vt_screen(r);
    EXPECT_NE(after.find("the operator's shell"), std::string::npos) << after;
    EXPECT_EQ(after.find("FROM-OUTSIDE"), std::string::npos) << after;
}

// Without colours (vt100, xterm-mono, NO_COLOR) the screen is plain and the
// highlight bar alone is reversed.
TEST_P(Terminal, MonochromeShowsTheBar) {
    for (std::vector<std::string> env : std::vector<std::vector<std::string>>{
             {"TERM=vt100"}, {"TERM=xterm-mono"}, {"NO_COLOR=1"}}) {
        vterm_run v;
        ASSERT_TRUE(vt_start(v, {exe}, 25, 80, env, (t.root / "bbs").string()));
        ASSERT_TRUE(vt_wait_text(v, "F10=Menu")) << env[0];
        vt_pump(v, 100);
        EXPECT_FALSE(vt_reverse(v, 1, 1)) << env[0];   // the frame
        EXPECT_FALSE(vt_reverse(v, 25, 40)) << env[0]; // the key line
        EXPECT_TRUE(vt_reverse(v, 3, 5)) << env[0];    // the bar on the first row
        EXPECT_FALSE(vt_reverse(v, 4, 5)) << env[0];
        vt_send(v, "\x1b");
        ASSERT_TRUE(vt_wait_text(v, "Are you sure you want to Exit?")) << env[0];
        vt_send(v, "y");
        EXPECT_EQ(vt_finish(v), 0) << env[0];
        vt_free(v);
    }
}

// 80 x 24 works: the file pane shows one row fewer, the rest is laid out as
// on 25 rows; 23 rows are refused.
TEST_P(Terminal, TwentyFourRows) {
    t.put("bbs/A.TXT", "a");
    ASSERT_TRUE(vt_start(r, {exe}, 24, 80, {}, (t.root / "bbs").string()));
    ASSERT_TRUE(vt_wait_text(r, "F10=Menu"));
    vt_pump(r, 100);
    EXPECT_EQ(vt_char(r, 2, 1), U'\u255F');
    EXPECT_EQ(vt_char(r, 14, 39), U'\u2502');               // the last row of the file pane
    EXPECT_EQ(vt_row(r, 15).find("\u255FTagged:"), 0u);     // the status line
    EXPECT_EQ(vt_char(r, 15, 39), U'\u2524');
    EXPECT_EQ(vt_char(r, 23, 39), U'\u2502');               // eight rows of description
    EXPECT_EQ(vt_char(r, 24, 1), U'\u255A');
    EXPECT_EQ(vt_char(r, 24, 80), U'\u255D');
    EXPECT_NE(vt_row(r, 24).find("F10=Menu"), std::string::npos);
    quit();
    vt_free(r);
    ASSERT_TRUE(vt_start(r, {exe}, 23, 80));
    vt_pump(r, 300);
    EXPECT_EQ(vt_finish(r), 3);
    EXPECT_NE(vt_screen(r).find("at least 80 columns and 24 rows; this one has 80 col"),
              std::string::npos) << vt_screen(r);
}

TEST_P(Terminal, TooSmallOrNoTerminalIsRefusedClearly) {
    ASSERT_TRUE(vt_start(r, {exe}, 25, 79));
    vt_pump(r, 300);
    EXPECT_EQ(vt_finish(r), 3);
    EXPECT_NE(vt_screen(r).find("at least 80 columns and 24 rows"), std::string::npos);
    auto res = run_program({exe});
    EXPECT_EQ(res.code, 3);
    EXPECT_NE(res.err.find("needs a terminal"), std::string::npos);
}

TEST_P(Terminal, PutBackAfterSignals) {
    for (int sig : {SIGTERM, SIGHUP, SIGSEGV}) {
        vterm_run v;
        ASSERT_TRUE(vt_start(v, {exe}, 25, 80));
        ASSERT_TRUE(vt_wait_text(v, "Kestrel version 2.01"));
        struct termios raw_mode;
        ASSERT_EQ(tcgetattr(v.fd, &raw_mode), 0);
        EXPECT_FALSE(raw_mode.c_lflag & ICANON);
        kill(v.pid, sig);
        EXPECT_EQ(vt_finish(v), 128 + sig);
        struct termios after;
        ASSERT_EQ(tcgetattr(v.fd, &after), 0);
        EXPECT_TRUE(after.c_lflag & ICANON) << sig;
        EXPECT_TRUE(after.c_lflag & ECHO) << sig;
        EXPECT_TRUE(after.c_lflag & ISIG) << sig;
        vt_free(v);
    }
}

// A big area in the OS/2 build: 40,000 files list whole, and Ctrl+End
// reaches the last row, its counts in the status line.
TEST(BigArea, FortyThousandRowsInTheShell) {
    scratch_tree t;
    t.put("bbs/KESTREL.PRO", "* nothing to set\n");
    fs::create_symlink(bin("KESTREL2"), t.root / "bbs/KESTREL2");
    t.dir("bbs/big");
    for (int i = 0; i < 40000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%07d.ZIP", i);
        std::ofstream(t.root / "bbs/big" / name);
    }
    vterm_run r;
    ASSERT_TRUE(vt_start(r, {(t.root / "bbs/KESTREL2").string()}, 25, 80,
                         {"KESTREL_DRIVES=C=" + (t.root / "bbs").string()}, (t.root / "bbs/big").string()));
    ASSERT_TRUE(vt_wait_text(r, "1 of40001", 30000)) << vt_screen(r);
    vt_send(r, "\x1b[1;5F");  // Ctrl+End
    EXPECT_TRUE(vt_wait_text(r, "40001 of40001", 5000)) << vt_screen(r);
    EXPECT_NE(vt_screen(r).find("F0039999.ZIP"), std::string::npos);
    EXPECT_EQ(vt_char(r, 1, 1), U'\u2554');  // the frame stays in place
    vt_send(r, "\x1b");
    ASSERT_TRUE(vt_wait_text(r, "Are you sure you want to Exit?"));
    vt_send(r, "y");
    EXPECT_EQ(vt_finish(r), 0);
    vt_free(r);
}

}  // namespace
