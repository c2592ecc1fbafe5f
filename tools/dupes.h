// The fuzzy duplicate finder.
#pragma once

#include <cstdint>
#include <string>

void find_duplicates();
// The folded name of a FILES.BBS name, its kind (0; 1 picture, 2 archive
// when similar extensions are equated) and its sort key.
std::string dupe_key(const std::string& name, int* kind, std::string* sort_key);
// The 32-bit fingerprint of a name: bucket in the low 8 bits, code above bit 10.
uint32_t dupe_fingerprint(const std::string& name, int* kind, std::string* sort_key);
