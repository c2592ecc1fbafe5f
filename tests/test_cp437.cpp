// Code page 437 and UTF-8.
#include <gtest/gtest.h>

#include "platform/cp437.h"

namespace {

// A whole string is valid UTF-8 when decoding it strictly never fails.
bool valid_utf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        uint8_t c = uint8_t(s[i]);
        size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (!n || i + n > s.size()) return false;
        char32_t u = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        for (size_t k = 1; k < n; ++k) {
            if ((uint8_t(s[i + k]) & 0xC0) != 0x80) return false;
            u = (u << 6) | (uint8_t(s[i + k]) & 0x3F);
        }
        static const char32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (u < least[n] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

TEST(Cp437, BoardTextBecomesValidUtf8) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"PLAIN.ZIP", "PLAIN.ZIP"},
        {"a\tb\x1b]0;x\x07", "a\tb\x1b]0;x\x07"},       // ASCII, controls included, is kept
        {"caf\xc3\xa9", "caf\xc3\xa9"},                  // UTF-8 kept: é
        {"\xe2\x82\xac 5", "\xe2\x82\xac 5"},            // three bytes: €
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},        // four bytes
        {"\x82t\x82", "\xc3\xa9t\xc3\xa9"},              // code page 437 é
        {"\xff", "\xc2\xa0"},                            // 0xFF: no-break space
        {"\x9b", "\xc2\xa2"},                            // 0x9B: ¢, never a C1 byte
        {"\x7f", "\x7f"},                                // DEL is ASCII
        {"\xc3", "\xe2\x94\x9c"},                        // lead byte at the end: ├
        {"\xc3(", "\xe2\x94\x9c("},                      // lead byte without continuation
        {"\xc0\xaf", "\xe2\x94\x94\xc2\xbb"},            // overlong slash: └»
        {"\xed\xa0\x80", "\xcf\x86\xc3\xa1\xc3\x87"},    // surrogate: φáÇ
        {"\xf4\x90\x80\x80", "\xe2\x8c\xa0\xc3\x89\xc3\x87\xc3\x87"},  // above U+10FFFF
        {"\xe2\x82", "\xce\x93\xc3\xa9"},                // cut sequence: Γé
        {"\xb0\xb1\xb2", "\xe2\x96\x91\xe2\x96\x92\xe2\x96\x93"},     // shades
        {"x\x80\xc3\xa9", "x\xc3\x87\xc3\xa9"},          // mixed: Ç then UTF-8 é
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_from_board_text(c.in), c.out) << testing::PrintToString(c.in);
        EXPECT_TRUE(valid_utf8(c.out));
    }
}

TEST(Cp437, EveryByteAndPairComesOutValid) {
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            std::string in{char(a), char(b), char(0xE2)};
            std::string out = utf8_from_board_text(in);
            ASSERT_TRUE(valid_utf8(out)) << a << " " << b;
            if (valid_utf8(in.substr(0, 2))) {
                ASSERT_EQ(out.substr(0, 2), in.substr(0, 2));
            }
        }
    }
}

}  // namespace

namespace {

TEST(Cp437, ControlBytesAreShownEscaped) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"PLAIN.ZIP", "PLAIN.ZIP"},
        {"\x1b]0;owned\x07.zip", "^[]0;owned^G.zip"},
        {"a\tb\nc\rd", "a^Ib^Jc^Md"},
        {"del\x7f", "del^?"},
        {"csi\x9b" "2J", "csiM-^[2J"},
        {"\x80\x9f", "M-^@M-^_"},
        {"\xc2\x9b" "2J", "M-^[2J"},                 // the same C1 control written as UTF-8
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // UTF-8 kept, 0x82 inside the euro too
        {"\xff\xa0", "\xff\xa0"},                    // above the C1 range: kept
        {"\xe2\x82", "\xe2M-^B"},                    // a cut character: its C1 byte escaped
    };
    for (const Case& c : cases) EXPECT_EQ(escape_control_bytes(c.in), c.out) << testing::PrintToString(c.in);
}

}  // namespace
