// Code page 437: the character set of the screen and of the board's files.
#pragma once

#include <cstdint>
#include <string>

// Unicode code point shown for a code page 437 byte (0 shows as a blank).
char32_t cp437_to_unicode(uint8_t c);
// The code page 437 byte for a code point, or -1 when it has none.
int cp437_from_unicode(char32_t u);
// UTF-8 text of one code point.
std::string utf8_encode(char32_t u);
// UTF-8 text of one code page 437 byte.
std::string cp437_utf8(uint8_t c);
