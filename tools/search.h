// Searching, counting and the bogus-description scan across areas.
#pragma once

#include <string>

enum { SEARCH_GLOBAL = 0, SEARCH_LOCAL = 1, SEARCH_COUNT = 2, SEARCH_BOGUS_GLOBAL = 3, SEARCH_BOGUS_LOCAL = 4 };

void search_areas(int mode, const std::string& default_text);
