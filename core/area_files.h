// The files an area keeps beside its downloads.
#pragma once

#include <string>
#include <string_view>

// Whether a file name (as the host spells it, in any case) is one of the
// files an area keeps beside its downloads: FILES.BBS, FILES.BAK, FILES.LNG,
// DESCRIPT.ION, the lock FILES.LCK, and this program's own KESTREL$.* (the
// rewrite's KESTREL$.TMP, KESTREL$.OLD and its note KESTREL$.OLN).  The
// listing shows them (all but the lock), but they are never tagged, erased,
// moved or described, never get an entry, and no move or copy ever takes
// one or writes over one.
bool area_own_file(std::string_view name);
// Whether it is the area's lock, FILES.LCK, which is not even listed.
bool area_lock_file(std::string_view name);
// Beeps and tells the operator, in a window any key closes, that the file
// (its name as the host spells it) belongs to the area and is left alone.
void refuse_area_file_named(const std::string& name);
