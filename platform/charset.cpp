// Code page 437 and UTF-8 text.
#include "platform/charset.h"

#include <clocale>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

#include "platform/cp437.h"

namespace {

// Classifies, decodes, encodes and converts text between code page 437 and UTF-8, and prepares it
// for cells, storage, comparing and a terminal. utf8_sequence is the one judge of well-formed
// UTF-8, and the scanning functions step through text by the length it returns. Where it returns
// 0, text_decode turns the single byte into a stray character, which char_encode writes back as
// that same byte. Conversion goes through code points: text_decode first, then text_encode. Apart
// from the locale that char_upper creates on first use, nothing here is kept between calls.
bool continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

void utf8_append(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

}  // namespace

// The lead byte fixes the length and narrows the range of the second byte, which is enough to
// refuse overlong forms, surrogates and values above U+10FFFF. *cp is written only on success.
size_t utf8_sequence(std::string_view s, char32_t* cp) {
    if (s.empty()) return 0;
    const uint8_t b0 = uint8_t(s[0]);
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    }
    size_t n;
    uint8_t lo = 0x80, hi = 0xBF;  // the range of the second byte
    // C0 and C1 could only start overlong forms of ASCII, so two-byte leads begin at C2.
    if (b0 >= 0xC2 && b0 <= 0xDF) n = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        // E0 followed by 80 to 9F would spell a value below U+0800, which has a shorter form.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        // F0 90 starts U+10000, the first value that needs four bytes; F4 8F ends at U+10FFFF, the
        // last one there is.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (s.size() < n) return 0;
    const uint8_t b1 = uint8_t(s[1]);
    if (b1 < lo || b1 > hi) return 0;
    // The shift leaves the lead byte's payload bits: 0x0F for n = 3. E2 82 AC gives 2, then 0x82,
    // then 0x20AC.
    char32_t c = b0 & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) {
        uint8_t b = uint8_t(s[i]);
        if (!continuation(b)) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    *cp = c;
    return n;
}

int text_kind(std::string_view text) {
    bool multi = false;
    size_t i = 0, n = text.size();
    while (i < n) {
        if (uint8_t(text[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t c;
        size_t len = utf8_sequence(text.substr(i), &c);
        // One malformed sequence decides for the whole text, whatever valid ones came before it.
        if (!len) return TK_CP437;
        multi = true;
        i += len;
    }
    return multi ? TK_UTF8 : TK_ASCII;
}

std::u32string text_decode(std::string_view bytes, int cs) {
    std::u32string out;
    out.reserve(bytes.size());
    if (cs == CS_CP437) {
        for (char ch : bytes) {
            uint8_t b = uint8_t(ch);
            out += b < 0x80 ? char32_t(b) : cp437_to_unicode(b);
        }
        return out;
    }
    size_t i = 0;
    while (i < bytes.size()) {
        char32_t c;
        size_t len = utf8_sequence(bytes.substr(i), &c);
        if (len) {
            out += c;
            i += len;
        } else {
            // Only one byte is consumed, so a valid sequence right after a bad byte is still
            // recognised.
            out += stray_byte(uint8_t(bytes[i++]));
        }
    }
    return out;
}

bool char_encode(char32_t c, int cs, std::string& out) {
    if (c < 0x80) {
        out += char(c);
        return true;
    }
    // This comes before the encoding is looked at, so a stray byte goes back unchanged into either
    // one. The surrogate test below would otherwise refuse it.
    if (is_stray_byte(c)) {
        out += char(uint8_t(c - 0xDC00));
        return true;
    }
    if (cs == CS_UTF8) {
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        utf8_append(c, out);
        return true;
    }
    // Code page 437's glyphs of control bytes (1 to 31 and DEL) are never
    // written as those bytes.
    int b = cp437_from_unicode(c);
    if (b <= 0x7F) return false;
    out += char(b);
    return true;
}

// *missing is added to, not reset, so the caller sets it to zero first and may total several
// texts.
std::string text_encode(std::u32string_view chars, int cs, int* missing) {
    std::string out;
    out.reserve(chars.size());
    for (char32_t c : chars) {
        if (char_encode(c, cs, out)) continue;
        out += '?';
        if (missing) ++*missing;
    }
    return out;
}

std::string text_convert(std::string_view bytes, int from, int to, int* missing) {
    if (from == to) return std::string(bytes);
    bool ascii = true;
    for (char ch : bytes)
        if (uint8_t(ch) >= 0x80) ascii = false;
    // ASCII bytes are the same in both encodings, so decoding is skipped.
    if (ascii) return std::string(bytes);
    std::u32string chars = text_decode(bytes, from);
    // A byte that was no UTF-8 is its code page 437 character wherever it goes.
    for (char32_t& c : chars)
        if (is_stray_byte(c)) c = cp437_to_unicode(uint8_t(c - 0xDC00));
    return text_encode(chars, to, missing);
}

size_t char_bytes(char32_t c, int cs) {
    if (cs == CS_CP437 || c < 0x80 || is_stray_byte(c)) return 1;
    return c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Unlike char_encode, this accepts results from 1 to 31 and 127, because a cell shows a glyph and
// does not act on it.
uint8_t char_cell(char32_t c) {
    if (c < 0x80) return uint8_t(c);
    if (is_stray_byte(c)) return uint8_t(c - 0xDC00);
    int b = cp437_from_unicode(c);
    return b > 0 ? uint8_t(b) : 0xFE;
}

std::string text_cells(std::string_view bytes, int cs) {
    if (cs == CS_CP437) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        if (uint8_t(bytes[i]) < 0x80) {
            out += bytes[i++];
            continue;
        }
        char32_t c;
        size_t len = utf8_sequence(bytes.substr(i), &c);
        if (len) {
            out += char(char_cell(c));
            i += len;
        } else {
            // The raw byte is what char_cell would give for the stray character, so both ways
            // agree.
            out += bytes[i++];
        }
    }
    return out;
}

size_t text_length(std::string_view bytes, int cs) {
    if (cs == CS_CP437) return bytes.size();
    size_t n = 0, i = 0;
    while (i < bytes.size()) {
        char32_t c;
        size_t len = utf8_sequence(bytes.substr(i), &c);
        i += len ? len : 1;
        ++n;
    }
    return n;
}

// Steps back from `n` to the nearest lead byte and cuts there only if its sequence reaches past
// `n`. With "a" E2 82 AC and n = 2, the lead is at 1 and its length 3 exceeds the 1 byte stepped
// back, so the result is 1.
size_t utf8_cut_point(std::string_view text, size_t n) {
    if (n >= text.size()) return text.size();
    if (!continuation(uint8_t(text[n]))) return n;
    // A sequence has at most three continuation bytes, so looking further back could find nothing
    // that covers `n`.
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        size_t at = n - back;
        if (continuation(uint8_t(text[at]))) continue;
        char32_t c;
        size_t len = utf8_sequence(text.substr(at), &c);
        return len > back ? at : n;
    }
    return n;
}

char32_t imported_char(char32_t c) {
    if (c == '\t') return U' ';
    // Decoded code page 437 text holds no C1: its bytes 0x80 to 0x9F decode
    // to the letters they show.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return 0;
    return c;
}

std::string imported_text(std::string_view bytes, int cs) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint8_t b = uint8_t(bytes[i]);
        if (b == '\t') {
            out += ' ';
        } else if (b < 0x20 || b == 0x7F) {
            continue;
        } else if (cs == CS_UTF8 && b == 0xC2 && i + 1 < bytes.size() && uint8_t(bytes[i + 1]) >= 0x80 &&
                   uint8_t(bytes[i + 1]) <= 0x9F) {
            // Skips the second byte as well; C2 85 leaves nothing behind. Dropping C2 alone would
            // leave a stray continuation byte.
            ++i;  // a C1 character
        } else {
            out += char(b);
        }
    }
    return out;
}

char32_t char_upper(char32_t c) {
    if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 32 : c;
    if (is_stray_byte(c)) return c;
    // Unicode's own case mapping, whatever locale the program runs in.
    static locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    // Without that locale, characters beyond ASCII keep their case.
    if (!unicode) return c;
    return char32_t(towupper_l(wint_t(c), unicode));
}

std::string text_folded(std::string_view bytes, int cs) {
    std::u32string chars = text_decode(bytes, cs);
    std::string out;
    out.reserve(bytes.size());
    for (char32_t c : chars) {
        c = char_upper(c);
        // utf8_append does not check for surrogates, so a stray character is replaced by its
        // glyph's code point to keep the result well-formed.
        if (is_stray_byte(c)) c = cp437_to_unicode(uint8_t(c - 0xDC00));
        utf8_append(c, out);
    }
    return out;
}

std::string terminal_text(std::string_view bytes, int cs) {
    if (cs == CS_UTF8) return escape_control_bytes(utf8_from_board_text(bytes));
    // Escaping comes after conversion, so it works on the UTF-8 that will be shown.
    return escape_control_bytes(text_convert(bytes, cs, CS_UTF8));
}
