// The real program on a pseudo-terminal, read back through a virtual terminal:
// characters, colours, keys, what is sent, and the terminal put back.
#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <termios.h>

#include "run_util.h"
#include "vterm_harness.h"

namespace {

// The program beside a profile of its own.
struct Terminal : ::testing::Test {
    vterm_run r;
    scratch_tree t;
    std::string exe;
    void SetUp() override {
        t.put("bbs/KESTREL.PRO", "* nothing to set\n");
        fs::create_symlink(bin("KESTREL2"), t.root / "bbs/KESTREL2");
        exe = (t.root / "bbs/KESTREL2").string();
    }
    void TearDown() override { vt_free(r); }
};

TEST_F(Terminal, DrawsCodePage437InColour) {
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
    vt_send(r, "\x1b");
    ASSERT_TRUE(vt_wait_text(r, "Are you sure you want to Exit?"));
    vt_send(r, "y");
    EXPECT_EQ(vt_finish(r), 0);
}

TEST_F(Terminal, SendsOnlyWhatChanged) {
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

TEST_F(Terminal, TooSmallOrNoTerminalIsRefusedClearly) {
    ASSERT_TRUE(vt_start(r, {exe}, 25, 79));
    vt_pump(r, 300);
    EXPECT_EQ(vt_finish(r), 3);
    EXPECT_NE(vt_screen(r).find("at least 80 columns and 25 rows"), std::string::npos);
    auto res = run_program({exe});
    EXPECT_EQ(res.code, 3);
    EXPECT_NE(res.err.find("needs a terminal"), std::string::npos);
}

TEST_F(Terminal, PutBackAfterSignals) {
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

}  // namespace
