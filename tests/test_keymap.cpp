// Terminal key sequences in, BIOS key codes out, through ncurses and our table.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include "platform/console_term.h"
#include "platform/keymap.h"

namespace {

// Feeds `bytes` to the key decoder of an xterm and reads `count` keys.
std::vector<int> decode(const std::string& bytes, size_t count, const char* type = "xterm-256color") {
    // The pipe plays the keyboard: the bytes go in at fds[1] and the decoder reads them from
    // fds[0]. The result holds count keys and one more value, -1 if nothing was left over, or is
    // empty if the terminal could not be set up.
    int fds[2];
    if (pipe(fds) != 0) return {};
    FILE* in = fdopen(fds[0], "r");
    FILE* out = fopen("/dev/null", "w");
    std::vector<int> keys;
    if (term_attach_for_test(in, out, type)) {
        // All bytes are in the pipe before the first key is read; they are few enough to fit its
        // buffer, so the write does not block.
        ssize_t w = write(fds[1], bytes.data(), bytes.size());
        (void)w;
        for (size_t i = 0; i < count; ++i) keys.push_back(term_read_key(true));
        keys.push_back(term_read_key(false));  // nothing more may come
        term_close();
    }
    // Open until now, so that after the last byte the decoder met silence and not the end of
    // input. The other end belongs to the stream and is closed with it.
    close(fds[1]);
    fclose(in);
    fclose(out);
    return keys;
}

// Keys without a character have their scan code in the high byte and zero in the low one, as F1
// with 0x3B00; others are a plain character code, in code page 437 where it has the character.
// Some strings are in two parts because a digit or a letter such as c would otherwise be read into
// the \x1b before it.
TEST(KeyMap, ByteStringsGiveBiosCodes) {
    struct {
        const char* what;
        std::string bytes;
        int code;
    } cases[] = {
        {"F1", "\x1bOP", 0x3B00},          {"F10", "\x1b[21~", 0x4400},
        {"Up", "\x1bOA", 0x4800},          {"Down", "\x1bOB", 0x5000},
        {"Left", "\x1bOD", 0x4B00},        {"Right", "\x1bOC", 0x4D00},
        {"Home", "\x1bOH", 0x4700},        {"End", "\x1bOF", 0x4F00},
        {"PgUp", "\x1b[5~", 0x4900},       {"PgDn", "\x1b[6~", 0x5100},
        {"Insert", "\x1b[2~", 0x5200},     {"Delete", "\x1b[3~", 0x5300},
        {"Ctrl+Left", "\x1b[1;5D", 0x7300}, {"Ctrl+Right", "\x1b[1;5C", 0x7400},
        {"Ctrl+Home", "\x1b[1;5H", 0x7700}, {"Ctrl+End", "\x1b[1;5F", 0x7500},
        {"Ctrl+PgUp", "\x1b[5;5~", 0x8400}, {"Ctrl+PgDn", "\x1b[6;5~", 0x7600},
        {"Alt+PgUp", "\x1b[5;3~", 0x9900},  {"Alt+PgDn", "\x1b[6;3~", 0xA100},
        {"Alt+x", "\x1bx", 0x2D00},        {"Alt+X", "\x1bX", 0x2D00},
        {"Alt+c", "\x1b" "c", 0x2E00},     {"Alt+q", "\x1bq", 0x1000},
        {"Alt+m", "\x1bm", 0x3200},        {"Alt+1", "\x1b" "1", 0x7800},
        {"Alt+9", "\x1b" "9", 0x8000},     {"Alt+0", "\x1b" "0", 0x8100},
        {"Alt+-", "\x1b-", 0x8200},        {"Alt+=", "\x1b=", 0x8300},
        {"Alt+\\", "\x1b\\", 0x2B00},      {"Alt+Backspace", "\x1b\x7f", 0x0E00},
        {"Alt+Enter", "\x1b\r", 0x1C00},   {"Enter", "\r", 13},
        {"Ctrl+Enter", "\n", 10},          {"Backspace", "\x7f", 8},
        {"Ctrl+E", "\x05", 5},             {"Ctrl+W", "\x17", 23},
        {"Ctrl+F", "\x06", 6},             {"Ctrl+B", "\x02", 2},
        {"Ctrl+Q", "\x11", 17},            {"Ctrl+S", "\x13", 19},
        {"Ctrl+C", "\x03", 3},             {"Ctrl+Z", "\x1a", 26},
        {"Esc", "\x1b", 27},               {"Tab", "\t", 9},
        {"e acute", "\xc3\xa9", 0x82},     {"Space", " ", 32},
        // Characters code page 437 lacks, or has only as a control code.
        {"euro", "\xe2\x82\xac", KEY_UNICODE | 0x20AC}, {"kanji", "\xe6\x97\xa5", KEY_UNICODE | 0x65E5},
        {"smiley", "\xe2\x98\xba", KEY_UNICODE | 0x263A}, {"game pad", "\xf0\x9f\x8e\xae", KEY_UNICODE | 0x1F3AE},
    };
    for (auto& c : cases) {
        auto keys = decode(c.bytes, 1);
        // The key and the closing -1. An empty list, from a terminal that did not open, stops the
        // test here before keys[0] is touched.
        ASSERT_EQ(keys.size(), 2u) << c.what;
        EXPECT_EQ(keys[0], c.code) << c.what;
        EXPECT_EQ(keys[1], -1) << c.what << ": more than one key";
    }
}

TEST(KeyMap, CharactersOfKeys) {
    EXPECT_EQ(key_char('a'), U'a');
    EXPECT_EQ(key_char(0x82), U'\u00E9');
    EXPECT_EQ(key_char(KEY_UNICODE | 0x20AC), U'\u20AC');
    // Control keys and keys with only a scan code stand for no character and give 0, the delete
    // code 0x7F among them.
    for (int k : {8, 9, 13, 27, 0x7F, 0x4B00, 0x7500}) EXPECT_EQ(key_char(k), 0u) << k;
}

// What xterm-style terminals send, under every TERM a sysop comes in with:
// decoded whether the terminal description names the sequence or not, and
// a sequence that names no key is dropped whole (the x after it is the next key).
TEST(KeyMap, SequencesUnderEveryTerm) {
    struct {
        const char* what;
        std::string bytes;
        int code;  // 0: dropped
    } cases[] = {
        {"Ctrl+Home", "\x1b[1;5H", 0x7700},  {"Ctrl+End", "\x1b[1;5F", 0x7500},
        {"Ctrl+Right", "\x1b[1;5C", 0x7400}, {"Ctrl+Left", "\x1b[1;5D", 0x7300},
        {"Ctrl+PgUp", "\x1b[5;5~", 0x8400},  {"Ctrl+PgDn", "\x1b[6;5~", 0x7600},
        {"Alt+PgUp", "\x1b[5;3~", 0x9900},   {"Alt+Up", "\x1b[1;3A", 0x9800},
        {"Shift+Left", "\x1b[1;2D", 0x4B00}, {"Up", "\x1b[A", 0x4800},
        {"Up (SS3)", "\x1bOA", 0x4800},      {"Home", "\x1b[1~", 0x4700},
        {"Home (H)", "\x1b[H", 0x4700},      {"Home (SS3)", "\x1bOH", 0x4700},
        {"End", "\x1b[4~", 0x4F00},          {"End (F)", "\x1b[F", 0x4F00},
        {"Delete", "\x1b[3~", 0x5300},       {"F1 (SS3)", "\x1bOP", 0x3B00},
        {"F1 (Linux)", "\x1b[[A", 0x3B00},   {"F5", "\x1b[15~", 0x3F00},
        {"F10", "\x1b[21~", 0x4400},         {"Ctrl+F1", "\x1b[1;5P", 0x5E00},
        {"Alt+F2", "\x1b[1;3Q", 0x6900},     {"device reply", "\x1b[?1;2c", 0},
        {"paste start", "\x1b[200~", 0},     {"focus in", "\x1b[I", 0},
        {"OSC colour", "\x1b]11;rgb:0000/0000/0000\x07", 0},
        {"DCS reply", "\x1bP1$r0m\x1b\\", 0},
    };
    for (const char* type : {"xterm-256color", "screen", "screen-256color", "tmux-256color", "linux", "vt100"}) {
        for (auto& c : cases) {
            // The x shows where the sequence ended. A dropped one yields no key, so x is then the
            // first and only key to read.
            auto keys = decode(c.bytes + "x", c.code ? 2 : 1, type);
            // Up gives 0x4800, x, -1, while the focus report gives just x, -1. A sequence cut
            // short too early would leave its tail as extra keys, one cut too late would swallow
            // the x.
            std::vector<int> want = c.code ? std::vector<int>{c.code, 'x', -1} : std::vector<int>{'x', -1};
            EXPECT_EQ(keys, want) << type << ": " << c.what;
        }
        // Alone, ESC [ and ESC O are Alt+[ and Alt+O.
        EXPECT_EQ(decode("\x1b[", 1, type), (std::vector<int>{0x1A00, -1})) << type;
        // Both are also how longer sequences begin, so the decoder can settle on the Alt key only
        // when nothing follows.
        EXPECT_EQ(decode("\x1bO", 1, type), (std::vector<int>{0x1800, -1})) << type;
    }
}

TEST(KeyMap, KeysInARowStaySeparate) {
    // Five keys from eleven bytes: the Alt pair ends after its x, so b is a key of its own, and
    // the Ctrl+Left sequence ends at D, which leaves the Z alone.
    EXPECT_EQ(decode("a\x1bxb\x1b[1;5DZ", 5), (std::vector<int>{'a', 0x2D00, 'b', 0x7300, 'Z', -1}));
    // Two Esc presses in quick succession are two Esc keys, not Alt+Esc.
    EXPECT_EQ(decode("\x1b\x1b", 2), (std::vector<int>{27, 27, -1}));
}

TEST(KeyMap, TableByName) {
    // The first argument tells which of the next two counts: true for a key known by its ncurses
    // name, false for a character. The last one says whether Alt was held.
    EXPECT_EQ(bios_key(true, "KEY_F(1)", 0, false), 0x3B00);
    EXPECT_EQ(bios_key(true, "KEY_F(1)", 0, true), 0x6800);  // Alt+F1
    EXPECT_EQ(bios_key(true, "KEY_PPAGE", 0, true), 0x9900);
    // A named key without a BIOS code gives 0, the same answer as for a value that is no
    // character.
    EXPECT_EQ(bios_key(true, "KEY_MOUSE", 0, false), 0);
    EXPECT_EQ(bios_key(false, nullptr, 0x2500, false), 0xC4);  // box drawing typed in
    EXPECT_EQ(bios_key(false, nullptr, 0x4E00, false), KEY_UNICODE | 0x4E00);  // none in code page 437
    EXPECT_EQ(bios_key(false, nullptr, 0xD800, false), 0);                    // no character at all
    EXPECT_EQ(bios_alt_letter('T'), 0x1400);
    // Letters only: a digit gives 0 here, although Alt+1 typed at the terminal decodes to 0x7800.
    EXPECT_EQ(bios_alt_letter('1'), 0);
}

}  // namespace
