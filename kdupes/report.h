// kdupes' reports on standard output: the groups of copies as text, or as
// JSON with the counts of the run.
#pragma once

#include <cstddef>

#include "kdupes/groups.h"
#include "kdupes/hash_cache.h"
#include "kdupes/walk.h"

// Writes the report of `found`, each name with the first line of its
// description in its directory's FILES.BBS; `cached` files took their
// hashes from the cache.  The exit code: 0 no copies, 1 copies, 2 an error
// on the way (had_error, or a FILES.BBS that could not be read).
int report(bool json, dupes_board& b, const hash_cache& c, const dupe_groups& found, const hasher& h, size_t cached);
