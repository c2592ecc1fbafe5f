// Code page 437 to Unicode.
#include "platform/cp437.h"

#include <unordered_map>

#include "platform/charset.h"

namespace {

// Maps code page 437 bytes to Unicode and back, and rewrites whole strings as UTF-8 or with their
// control codes made visible. Two tables feed cp437_to_unicode, and the reverse map is built from
// that same function, so both directions agree. The string functions look for a well-formed UTF-8
// sequence before they take a high byte as a lone one.
const char16_t low[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// Indexed by the byte minus 0x80: 0x82 reads entry 2, U+00E9. The entries are 16 bits wide, so
// three UTF-8 bytes are enough for each character.
const char16_t high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace

char32_t cp437_to_unicode(uint8_t c) {
    if (c < 32) return low[c];
    if (c == 0x7F) return 0x2302;
    if (c < 0x80) return c;
    return high[c - 0x80];
}

int cp437_from_unicode(char32_t u) {
    static const std::unordered_map<char32_t, int> back = [] {
        std::unordered_map<char32_t, int> m;
        // Byte 0 stays out because it also shows as U+0020, and a space must come back as 32.
        // Control codes such as U+000A get no entry and give -1, since bytes below 32 stand for
        // pictures here.
        for (int c = 255; c >= 1; --c) m[cp437_to_unicode(uint8_t(c))] = c;
        for (int c = 32; c < 127; ++c) m[char32_t(c)] = c;
        return m;
    }();
    auto it = back.find(u);
    return it == back.end() ? -1 : it->second;
}

std::string utf8_encode(char32_t u) {
    std::string s;
    if (u < 0x80) {
        s += char(u);
    } else if (u < 0x800) {
        s += char(0xC0 | (u >> 6));
        s += char(0x80 | (u & 0x3F));
    } else {
        // The longest form built, good up to U+FFFF: U+2592 becomes E2 96 92.
        s += char(0xE0 | (u >> 12));
        s += char(0x80 | ((u >> 6) & 0x3F));
        s += char(0x80 | (u & 0x3F));
    }
    return s;
}

std::string cp437_utf8(uint8_t c) {
    std::string s;
    append_cp437_utf8(s, c);
    return s;
}

void append_cp437_utf8(std::string& out, uint8_t c) {
    char32_t u = cp437_to_unicode(c);
    char b[3];
    size_t n = 1;
    if (u < 0x80) {
        b[0] = char(u);
    } else if (u < 0x800) {
        b[0] = char(0xC0 | (u >> 6));
        b[1] = char(0x80 | (u & 0x3F));
        n = 2;
    } else {
        b[0] = char(0xE0 | (u >> 12));
        b[1] = char(0x80 | ((u >> 6) & 0x3F));
        b[2] = char(0x80 | (u & 0x3F));
        n = 3;
    }
    out.append(b, n);
}

namespace {

size_t utf8_sequence_length(std::string_view s) {
    char32_t c;
    return utf8_sequence(s, &c);
}

}  // namespace

std::string utf8_from_board_text(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    append_utf8_from_board_text(out, s);
    return out;
}

void append_utf8_from_board_text(std::string& out, std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        // ASCII is kept as it is, a run at a time.
        size_t run = i;
        while (run < s.size() && uint8_t(s[run]) < 0x80) ++run;
        out.append(s.substr(i, run - i));
        i = run;
        // The ASCII run may have reached the end, and the code below reads s[i].
        if (i == s.size()) break;
        size_t n = utf8_sequence_length(s.substr(i));
        if (n) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            // Only one byte is used up, so a sequence starting at the next byte is still found. A
            // lone 0x82 becomes C3 A9, while the pair C3 A9 in the input is kept.
            append_cp437_utf8(out, uint8_t(s[i]));
            ++i;
        }
    }
}

std::string escape_control_bytes(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    auto caret = [&](uint8_t c) {
        out += '^';
        // Adding 64 turns 0x1B into "[" and 0x09 into "I"; for 0x7F the sum would leave ASCII.
        out += c == 0x7F ? '?' : char(c + 64);
    };
    size_t i = 0;
    while (i < s.size()) {
        uint8_t c = uint8_t(s[i]);
        size_t n = utf8_sequence_length(s.substr(i));
        if (c < 0x20 || c == 0x7F) {
            caret(c);
            n = 1;
        } else if (n == 2 && c == 0xC2 && uint8_t(s[i + 1]) < 0xA0) {
            // n stays 2, so both bytes are replaced: C2 9B comes out as "M-^[".
            out += "M-";
            caret(uint8_t(s[i + 1]) - 0x80);
        } else if (n == 0 && c < 0xA0) {
            out += "M-";
            caret(c - 0x80);
            n = 1;
        } else {
            // Without a step of at least 1 the loop would stand still on a lone byte.
            if (n == 0) n = 1;
            out.append(s.substr(i, n));
        }
        i += n;
    }
    return out;
}
