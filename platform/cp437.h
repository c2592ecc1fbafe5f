// Code page 437: the character set of the screen and of the board's files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Unicode code point shown for a code page 437 byte (0 shows as a blank).
char32_t cp437_to_unicode(uint8_t c);
// The code page 437 byte for a code point, or -1 when it has none.
int cp437_from_unicode(char32_t u);
// UTF-8 text of one code point.
std::string utf8_encode(char32_t u);
// UTF-8 text of one code page 437 byte.
std::string cp437_utf8(uint8_t c);
void append_cp437_utf8(std::string& out, uint8_t c);
// Board bytes as valid UTF-8: every well-formed UTF-8 sequence is kept as it
// is, every other byte is read as code page 437 (a byte below 0x80 is ASCII
// and kept, control bytes included).
std::string utf8_from_board_text(std::string_view s);
void append_utf8_from_board_text(std::string& out, std::string_view s);
// Text for a terminal: control bytes, DEL and C1 controls never reach it
// raw.  They are shown as cat -v does (^[, ^I, ^?, M-^[ for 0x9B); a C1
// control written as UTF-8 (U+0080 to U+009F) is shown the same way.  Bytes of
// a well-formed UTF-8 character are kept, and so are other bytes from 0xA0.
std::string escape_control_bytes(std::string_view s);
