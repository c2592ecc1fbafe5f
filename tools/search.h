// Searching, counting and the bogus-description scan across areas.
#pragma once

#include <string>

enum { SEARCH_GLOBAL = 0, SEARCH_LOCAL = 1, SEARCH_COUNT = 2, SEARCH_BOGUS_GLOBAL = 3, SEARCH_BOGUS_LOCAL = 4 };

void search_areas(int mode, const std::string& default_text);

// Whether a description says nothing: no words, only a [tag], or "POST".
bool is_bogus(const std::string& desc);
// The pager: true when the operator asked to stop.
bool more_prompt(int& counter, bool& go_on);
// Prints a FILES.BBS line of encoding `cs` (CS_CP437 or CS_UTF8) with the
// characters [start, start + length) highlighted.
bool print_match_line(const std::string& line, size_t start, size_t length, int& counter, bool& go_on, int cs = 0);

#include <cstdint>
// Prints formatted text on the scrolling report screen in an attribute.
void screen_print(uint8_t attr, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
