// Text in the two encodings of the board's files: code page 437 and UTF-8.
//
// A text is held as bytes in its file's encoding; where characters matter
// (showing, editing, wrapping, searching) it is decoded to code points.  A
// byte that is not part of well-formed UTF-8 in a UTF-8 text becomes a
// character of its own, U+DC00 + the byte, which no text holds otherwise:
// it shows as that byte's code page 437 glyph and goes back to the file as
// the same byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum { CS_CP437 = 0, CS_UTF8 = 1 };

// What a text's bytes are: ASCII alone; well-formed UTF-8 with at least one
// multi-byte sequence; anything else (code page 437).
enum { TK_ASCII = 0, TK_UTF8 = 1, TK_CP437 = 2 };
int text_kind(std::string_view text);
// The encoding a text's bytes read as by themselves.
inline int guess_charset(std::string_view text) { return text_kind(text) == TK_UTF8 ? CS_UTF8 : CS_CP437; }

// Length of the well-formed UTF-8 sequence that starts `s` (its code point
// in *cp), or 0 when none does.
size_t utf8_sequence(std::string_view s, char32_t* cp);

constexpr char32_t stray_byte(uint8_t b) { return char32_t(0xDC00 + b); }
constexpr bool is_stray_byte(char32_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

std::u32string text_decode(std::string_view bytes, int cs);
// Appends one character in the encoding.  False, and nothing appended, when
// code page 437 has no byte for it that may stand in a line of text (its
// glyphs of the control bytes 1 to 31 and DEL would end or split the line,
// or act on a terminal).
bool char_encode(char32_t c, int cs, std::string& out);
// The characters in the encoding, each one it cannot hold written as '?'
// and counted in *missing.
std::string text_encode(std::u32string_view chars, int cs, int* missing = nullptr);
std::string text_convert(std::string_view bytes, int from, int to, int* missing = nullptr);
// Bytes the character takes in the encoding ('?' when it has none: 1).
size_t char_bytes(char32_t c, int cs);

// The screen cell of a character: its code page 437 glyph, or 0xFE (a small
// square) when code page 437 has none.
uint8_t char_cell(char32_t c);
// The cells of a text, one per character.
std::string text_cells(std::string_view bytes, int cs);
// The cells of a name or other host text: UTF-8 when its bytes are, else
// code page 437.
inline std::string name_cells(std::string_view bytes) { return text_cells(bytes, guess_charset(bytes)); }
size_t text_length(std::string_view bytes, int cs);

// The longest length up to `n` that does not end inside a well-formed UTF-8
// sequence of `text` (code page 437 text is cut at `n` unless its bytes
// happen to form one).
size_t utf8_cut_point(std::string_view text, size_t n);

// Text taken from outside (FILE_ID.DIZ, DESC.SDI, DESCRIPT.ION) as it may
// be stored: a tab becomes a blank; every other C0 control byte (NUL too,
// which then ends nothing), DEL and the C1 characters are dropped.  C1
// characters are U+0080 to U+009F: sequences C2 80 to C2 9F of UTF-8 text;
// in code page 437 text the bytes 0x80 to 0x9F are letters and stay.
std::string imported_text(std::string_view bytes, int cs);
// One decoded character of such text: itself, a blank for a tab, or 0 for
// one that is dropped.
char32_t imported_char(char32_t c);

// A board's text for a UTF-8 terminal or log: its characters in UTF-8
// (code page text converted, UTF-8 text kept), control bytes never raw (as
// escape_control_bytes shows them).
std::string terminal_text(std::string_view bytes, int cs);

// Upper case of a character, for comparing text as the reader sees it.
char32_t char_upper(char32_t c);
// The text's characters in upper case, as UTF-8.
std::string text_folded(std::string_view bytes, int cs);
