// Terminal keys to BIOS key codes.
#include "platform/keymap.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cp437.h"

namespace {

// A row of the table that bios_key searches by exact name. Where `alt` is 0 an Esc prefix changes
// nothing: KEY_BTAB gives 0x0F00 either way.
struct named_key {
    const char* name;
    int plain;  // BIOS code of the key alone
    int alt;    // with an Esc prefix (Alt), 0 when there is none
};

// Function keys by the names ncurses gives them.  Extended names carry
// xterm's modifier digit: 3 is Alt, 5 is Ctrl.
const named_key named[] = {
    {"KEY_UP", 0x4800, 0x9800},      {"KEY_DOWN", 0x5000, 0xA000},    {"KEY_LEFT", 0x4B00, 0x9B00},
    {"KEY_RIGHT", 0x4D00, 0x9D00},   {"KEY_HOME", 0x4700, 0x9700},    {"KEY_END", 0x4F00, 0x9F00},
    {"KEY_PPAGE", 0x4900, 0x9900},   {"KEY_NPAGE", 0x5100, 0xA100},   {"KEY_IC", 0x5200, 0xA200},
    {"KEY_DC", 0x5300, 0xA300},      {"KEY_BTAB", 0x0F00, 0},         {"KEY_BACKSPACE", 8, 0x0E00},
    {"KEY_ENTER", 13, 0x1C00},       {"KEY_B2", 0x4C00, 0},           {"KEY_A1", 0x4700, 0x9700},
    {"KEY_A3", 0x4900, 0x9900},      {"KEY_C1", 0x4F00, 0x9F00},      {"KEY_C3", 0x5100, 0xA100},
    {"KEY_SLEFT", 0x4B00, 0},        {"KEY_SRIGHT", 0x4D00, 0},       {"KEY_SR", 0x4800, 0},
    {"KEY_SF", 0x5000, 0},           {"KEY_SHOME", 0x4700, 0},        {"KEY_SEND", 0x4F00, 0},
    {"KEY_SPREVIOUS", 0x4900, 0},    {"KEY_SNEXT", 0x5100, 0},        {"KEY_SIC", 0x5200, 0},
    {"KEY_SDC", 0x5300, 0},
    // Ctrl with the cursor keys.
    {"kLFT5", 0x7300, 0},            {"kRIT5", 0x7400, 0},            {"kHOM5", 0x7700, 0},
    {"kEND5", 0x7500, 0},            {"kPRV5", 0x8400, 0},            {"kNXT5", 0x7600, 0},
    {"kUP5", 0x8D00, 0},             {"kDN5", 0x9100, 0},             {"kIC5", 0x9200, 0},
    {"kDC5", 0x9300, 0},
    // Alt with the cursor keys.
    {"kLFT3", 0x9B00, 0},            {"kRIT3", 0x9D00, 0},            {"kHOM3", 0x9700, 0},
    {"kEND3", 0x9F00, 0},            {"kPRV3", 0x9900, 0},            {"kNXT3", 0xA100, 0},
    {"kUP3", 0x9800, 0},             {"kDN3", 0xA000, 0},             {"kIC3", 0xA200, 0},
    {"kDC3", 0xA300, 0},
};

// Alt with a character key, by the character the terminal sends after Esc.
const char alt_row1[] = "qwertyuiop";  // scan codes 0x10 to 0x19
// The place in the string counts: 'd' is at index 2 here, so its scan code is 0x1E + 2 = 0x20 and
// its key code 0x2000.
const char alt_row2[] = "asdfghjkl";   // 0x1E to 0x26
const char alt_row3[] = "zxcvbnm";     // 0x2C to 0x32

int alt_char(unsigned ch) {
    // The bound must come before the cast to char, which would cut U+0171 to 0x71 and take it for
    // 'q'.
    if (ch < 128) {
        if (int l = bios_alt_letter(char(ch))) return l;
        // '1' gives 0x7800 and '9' gives 0x8000; '0' follows the 9 on the keyboard and so has its
        // own case below.
        if (ch >= '1' && ch <= '9') return (0x78 + int(ch - '1')) << 8;
    }
    switch (ch) {
    case '0': return 0x8100;
    case '-': return 0x8200;
    case '=': return 0x8300;
    case '\\': return 0x2B00;
    case '[': return 0x1A00;
    case ']': return 0x1B00;
    case ';': return 0x2700;
    case '\'': return 0x2800;
    case '`': return 0x2900;
    case ',': return 0x3300;
    case '.': return 0x3400;
    case '/': return 0x3500;
    case '\r': case '\n': return 0x1C00;
    // Terminals differ in which of the two their Backspace key sends.
    case 8: case 127: return 0x0E00;
    case '\t': return 0xA500;
    // 0 tells bios_key to treat the character as if no Esc had come before it.
    default: return 0;
    }
}

// The two failures differ: 0 is a function key without a code, which ends the search in bios_key,
// while -1 is a name of another kind, to be looked up in `named`.
int function_key(const char* name) {
    // KEY_F(n): F1-F10, F11, F12, then xterm's Shift, Ctrl and Alt rows.
    int n = 0;
    if (std::strncmp(name, "KEY_F(", 6) == 0) {
        for (const char* p = name + 6; *p >= '0' && *p <= '9'; ++p) n = n * 10 + (*p - '0');
        // F10 gives 0x3B + 9 = 0x44, so 0x4400. F11 and F12 do not follow on from it and are given
        // singly.
        if (n >= 1 && n <= 10) return (0x3B + n - 1) << 8;
        if (n == 11) return 0x8500;
        if (n == 12) return 0x8600;
        if (n >= 13 && n <= 22) return (0x54 + n - 13) << 8;  // Shift+F1..F10
        // The numbers between the rows, such as 23 and 24 (Shift with F11 and F12), have no code
        // and fall through to 0.
        if (n >= 25 && n <= 34) return (0x5E + n - 25) << 8;  // Ctrl+F1..F10
        if (n >= 49 && n <= 58) return (0x68 + n - 49) << 8;  // Alt+F1..F10
        return 0;
    }
    return -1;
}

}  // namespace

int bios_alt_letter(char c) {
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
    // strchr also finds the zero that ends the string, hence the test of `c`: without it character
    // 0 would come out as 0x1A00.
    if (const char* p = std::strchr(alt_row1, c); p && c) return (0x10 + int(p - alt_row1)) << 8;
    if (const char* p = std::strchr(alt_row2, c); p && c) return (0x1E + int(p - alt_row2)) << 8;
    if (const char* p = std::strchr(alt_row3, c); p && c) return (0x2C + int(p - alt_row3)) << 8;
    return 0;
}

int bios_key(bool function, const char* name, unsigned ch, bool alt) {
    if (function) {
        if (!name) return 0;
        int f = function_key(name);
        if (f >= 0) {
            // Alt+F1 becomes 0x3B00 + 0x2D00 = 0x6800, the same code KEY_F(49) gets, so both ways
            // a terminal may report the key agree. F11 and F12 keep their plain codes.
            if (alt && f >= 0x3B00 && f <= 0x4400) return f + 0x2D00;  // Alt+F1..F10
            return f;
        }
        for (const auto& k : named)
            if (std::strcmp(k.name, name) == 0) return alt && k.alt ? k.alt : k.plain;
        return 0;
    }
    if (alt) {
        // With no Alt code the character counts alone: Esc and '!' give 33.
        if (int a = alt_char(ch)) return a;
    }
    if (ch == 127) return 8;  // the Backspace key of most terminals
    if (ch < 128) return int(ch);
    // Surrogates are halves of a UTF-16 pair and stand for no character.
    if (ch >= 0xD800 && ch <= 0xDFFF) return 0;  // no character
    int c = cp437_from_unicode(char32_t(ch));
    // A result below 0x80 is taken as "not in the code page", as ASCII has been returned above.
    // The euro sign, U+20AC, becomes 0x10020AC.
    return c >= 0x80 ? c : KEY_UNICODE | int(ch);
}

char32_t key_char(int key) {
    if (key >= 32 && key <= 126) return char32_t(key);
    if (key >= 0x80 && key <= 0xFF) return cp437_to_unicode(uint8_t(key));
    // The mask keeps 21 bits, enough for the last code point 0x10FFFF, and drops the flag. Scan
    // codes such as 0x4800 lack the flag and give 0.
    if (key & KEY_UNICODE) return char32_t(key & 0x1FFFFF);
    return 0;
}

namespace {

// The terminfo-style names of a cursor or editing key: plain, with Shift,
// and the stem of the modified forms (kLFT5 is Ctrl+Left).
struct seq_key {
    // modified() looks these names up through bios_key, so each must be spelled as in `named`, the
    // stems with "5" and "3" added; a name not found there gives 0.
    const char* plain;
    const char* shifted;
    const char* stem;
};

const seq_key* final_key(char final) {
    // Static, because the caller gets a pointer to them.
    static const seq_key up{"KEY_UP", "KEY_SR", "kUP"}, down{"KEY_DOWN", "KEY_SF", "kDN"},
        right{"KEY_RIGHT", "KEY_SRIGHT", "kRIT"}, left{"KEY_LEFT", "KEY_SLEFT", "kLFT"},
        home{"KEY_HOME", "KEY_SHOME", "kHOM"}, end{"KEY_END", "KEY_SEND", "kEND"};
    switch (final) {
    case 'A': return &up;
    case 'B': return &down;
    case 'C': return &right;
    case 'D': return &left;
    case 'H': return &home;
    case 'F': return &end;
    default: return nullptr;
    }
}

const seq_key* tilde_key(int n) {
    static const seq_key ins{"KEY_IC", "KEY_SIC", "kIC"}, del{"KEY_DC", "KEY_SDC", "kDC"},
        prv{"KEY_PPAGE", "KEY_SPREVIOUS", "kPRV"}, nxt{"KEY_NPAGE", "KEY_SNEXT", "kNXT"},
        home{"KEY_HOME", "KEY_SHOME", "kHOM"}, end{"KEY_END", "KEY_SEND", "kEND"};
    switch (n) {
    // Home and End each have two numbers, since terminals differ in which they send.
    case 1: case 7: return &home;
    case 2: return &ins;
    case 3: return &del;
    case 4: case 8: return &end;
    case 5: return &prv;
    case 6: return &nxt;
    default: return nullptr;
    }
}

// xterm's modifier parameter: 1 + Shift 1 + Alt 2 + Ctrl 4.
int modified(const seq_key& k, int mod) {
    int m = mod - 1;
    // No modifier: a parameter of 1, or less.
    if (m <= 0) return bios_key(true, k.plain, 0, false);
    // Ctrl is tested before Alt, and Alt before Shift, as there are no codes for two at once.
    // Ctrl+Shift+Left has parameter 6, so m is 5 and the name kLFT5.
    if (m & 4) return bios_key(true, (std::string(k.stem) + "5").c_str(), 0, false);
    if (m & 2) return bios_key(true, (std::string(k.stem) + "3").c_str(), 0, false);
    return bios_key(true, k.shifted, 0, false);
}

// F1 to F12 with a modifier, by the numbering ncurses gives xterm's keys.
int function_n(int n, int mod) {
    int m = mod - 1, shift = 0;
    // Each modifier moves the number to its row in function_key. Ctrl+F5 has parameter 5, so m is
    // 4, the name is KEY_F(29) and the code 0x6200.
    if (m & 4) shift = 24;
    else if (m & 2) shift = 48;
    else if (m & 1) shift = 12;
    if (shift && n > 10) return 0;
    return bios_key(true, ("KEY_F(" + std::to_string(n + shift) + ")").c_str(), 0, false);
}

}  // namespace

int bios_key_from_sequence(const std::string& seq) {
    // The shortest forms are three bytes: Esc, the introducer and a final character.
    if (seq.size() < 3 || seq[0] != 27) return 0;
    char intro = seq[1];
    if (intro == 'O') {
        // SS3: ESC O x, some terminals with a modifier digit first (ESC O 5 P).
        std::string body = seq.substr(2);
        int mod = 1;
        size_t i = 0;
        while (i + 1 < body.size() && body[i] >= '0' && body[i] <= '9') mod = body[i++] - '0';
        char f = body.empty() ? 0 : body.back();
        // P to S are F1 to F4. ESC O 5 P has the modifier 5 and the final P, which is Ctrl+F1:
        // KEY_F(25), 0x5E00.
        if (f >= 'P' && f <= 'S') return function_n(f - 'P' + 1, mod);
        if (const seq_key* k = final_key(f)) return modified(*k, mod);
        return 0;
    }
    if (intro != '[') return 0;
    // The Linux console's F1 to F5. This must come before the parameters are checked, where the
    // second '[' would have the sequence dropped.
    if (seq.size() == 4 && seq[2] == '[' && seq[3] >= 'A' && seq[3] <= 'E') return function_n(seq[3] - 'A' + 1, 1);
    char f = seq.back();
    // What lies between "ESC [" and the final character: ESC [ 1 ; 5 D leaves "1;5" with the final
    // D, which is Ctrl+Left, 0x7300.
    std::string params = seq.substr(2, seq.size() - 3);
    if (params.find_first_not_of("0123456789;") != std::string::npos) return 0;  // private or other forms
    // An empty field keeps its default: 0 for the first, 1 (no modifier) for the second.
    int p[2] = {0, 1}, np = 0;
    std::string cur;
    // Runs one past the end so that the last number is taken too. Fields after the second are
    // ignored.
    for (size_t i = 0; i <= params.size() && np < 2; ++i) {
        if (i == params.size() || params[i] == ';') {
            if (!cur.empty()) p[np] = std::atoi(cur.c_str());
            ++np;
            cur.clear();
        } else {
            cur += params[i];
        }
    }
    int mod = np >= 2 ? p[1] : 1;
    // 8 is Shift, Alt and Ctrl together (1 + 1 + 2 + 4); a higher parameter names modifiers not
    // handled here, and the key is dropped.
    if (mod < 1 || mod > 8) return 0;
    if (f == '~') {
        int n = p[0];
        if (const seq_key* k = tilde_key(n)) return modified(*k, mod);
        // A table, because the numbers have gaps: F5 is 15 but F6 is 17, and F10 is 21 but F11 is
        // 23.
        static const int fkeys[][2] = {{11, 1}, {12, 2}, {13, 3}, {14, 4}, {15, 5}, {17, 6}, {18, 7},
                                       {19, 8}, {20, 9}, {21, 10}, {23, 11}, {24, 12}};
        for (auto& fk : fkeys)
            if (fk[0] == n) return function_n(fk[1], mod);
        return 0;
    }
    // F1 to F4 with a modifier: ESC [ 1 ; 2 P is Shift+F1, so KEY_F(13) and 0x5400. The first
    // number is not looked at.
    if (f >= 'P' && f <= 'S') return function_n(f - 'P' + 1, mod);
    if (const seq_key* k = final_key(f)) return modified(*k, mod);
    return 0;
}
