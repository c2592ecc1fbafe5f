// Terminal keys to BIOS key codes: the one table.
#pragma once

#include <string>

// A key as ncurses reports it: `function` when it is a function key (its
// name from keyname(), such as "KEY_F(1)" or "kLFT5"), otherwise a character
// (`ch`, a Unicode code point).  `alt` is set when an Esc came just before it.
// Returns the BIOS code (character code, or scan code * 256), or 0 for a key
// the program has no code for.
int bios_key(bool function, const char* name, unsigned ch, bool alt);

// A typed character that code page 437 has no code for (a UTF-8 terminal
// sends any character): this bit with its Unicode code point.  Characters
// code page 437 has come as their code, as a DOS keyboard gives them.
enum : int { KEY_UNICODE = 0x1000000 };
// The character a key types: a printable ASCII key itself, a code page 437
// code as its Unicode character, a KEY_UNICODE key's code point; 0 for every
// other key.
char32_t key_char(int key);

// BIOS codes the program names.
enum : int {
    KEY_BIOS_ESC = 27,
    KEY_BIOS_ENTER = 13,
    KEY_BIOS_F1 = 0x3B00,
    KEY_BIOS_F10 = 0x4400,
    KEY_BIOS_HOME = 0x4700,
    KEY_BIOS_UP = 0x4800,
    KEY_BIOS_PGUP = 0x4900,
    KEY_BIOS_LEFT = 0x4B00,
    KEY_BIOS_RIGHT = 0x4D00,
    KEY_BIOS_END = 0x4F00,
    KEY_BIOS_DOWN = 0x5000,
    KEY_BIOS_PGDN = 0x5100,
    KEY_BIOS_INS = 0x5200,
    KEY_BIOS_DEL = 0x5300,
    KEY_BIOS_CTRL_LEFT = 0x7300,
    KEY_BIOS_CTRL_RIGHT = 0x7400,
    KEY_BIOS_CTRL_END = 0x7500,
    KEY_BIOS_CTRL_PGDN = 0x7600,
    KEY_BIOS_CTRL_HOME = 0x7700,
    KEY_BIOS_CTRL_PGUP = 0x8400,
    KEY_BIOS_ALT_MINUS = 0x8200,
    KEY_BIOS_ALT_EQUALS = 0x8300,
    KEY_BIOS_ALT_BACKSPACE = 0x0E00,
    KEY_BIOS_ALT_ENTER = 0x1C00,
    KEY_BIOS_ALT_X = 0x2D00,
    KEY_BIOS_ALT_PGUP = 0x9900,
    KEY_BIOS_ALT_PGDN = 0xA100,
    KEY_BIOS_ALT_BACKSLASH = 0x2B00,
};

// Alt with a letter (upper case) or a digit: its scan code * 256, no
// character; 0 for anything else.
constexpr int KEY_BIOS_ALT(char c) {
    constexpr const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    constexpr int starts[] = {0x10, 0x1E, 0x2C};
    for (int r = 0; r < 3; ++r)
        for (int i = 0; rows[r][i]; ++i)
            if (rows[r][i] == c) return (starts[r] + i) << 8;
    if (c >= '1' && c <= '9') return (0x78 + c - '1') << 8;
    return c == '0' ? 0x8100 : 0;
}
// Ctrl with a letter (upper case): its control character.
constexpr int KEY_BIOS_CTRL(char c) { return c - '@'; }

// A whole escape sequence the terminal description does not name, from its
// Esc on: the xterm forms of CSI (ESC [ ... final, with modifiers ;2 to ;8
// and ESC [ n ~), SS3 (ESC O x), and the Linux console's ESC [ [ A-E.
// Returns the BIOS code, or 0 for a sequence that names no key the program
// knows (which is then dropped whole).
int bios_key_from_sequence(const std::string& seq);

// The scan code * 256 of Alt with a letter (either case), or 0.
int bios_alt_letter(char c);
