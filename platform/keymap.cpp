// Terminal keys to BIOS key codes.
#include "platform/keymap.h"

#include <cstring>

#include "platform/cp437.h"

namespace {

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
const char alt_row2[] = "asdfghjkl";   // 0x1E to 0x26
const char alt_row3[] = "zxcvbnm";     // 0x2C to 0x32

int alt_char(unsigned ch) {
    if (ch < 128) {
        if (int l = bios_alt_letter(char(ch))) return l;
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
    case 8: case 127: return 0x0E00;
    case '\t': return 0xA500;
    default: return 0;
    }
}

int function_key(const char* name) {
    // KEY_F(n): F1-F10, F11, F12, then xterm's Shift, Ctrl and Alt rows.
    int n = 0;
    if (std::strncmp(name, "KEY_F(", 6) == 0) {
        for (const char* p = name + 6; *p >= '0' && *p <= '9'; ++p) n = n * 10 + (*p - '0');
        if (n >= 1 && n <= 10) return (0x3B + n - 1) << 8;
        if (n == 11) return 0x8500;
        if (n == 12) return 0x8600;
        if (n >= 13 && n <= 22) return (0x54 + n - 13) << 8;  // Shift+F1..F10
        if (n >= 25 && n <= 34) return (0x5E + n - 25) << 8;  // Ctrl+F1..F10
        if (n >= 49 && n <= 58) return (0x68 + n - 49) << 8;  // Alt+F1..F10
        return 0;
    }
    return -1;
}

}  // namespace

int bios_alt_letter(char c) {
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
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
            if (alt && f >= 0x3B00 && f <= 0x4400) return f + 0x2D00;  // Alt+F1..F10
            return f;
        }
        for (const auto& k : named)
            if (std::strcmp(k.name, name) == 0) return alt && k.alt ? k.alt : k.plain;
        return 0;
    }
    if (alt) {
        if (int a = alt_char(ch)) return a;
    }
    if (ch == 127) return 8;  // the Backspace key of most terminals
    if (ch < 128) return int(ch);
    int c = cp437_from_unicode(char32_t(ch));
    return c < 0 ? 0 : c;
}
