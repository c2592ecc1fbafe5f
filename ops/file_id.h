// FILE_ID.DIZ: the description an archive carries.
#pragma once

#include <string>

#include "core/settings.h"

// Unpacks FILE_ID.DIZ from the row's archive and stores it as its description.
void load_file_id(int row);

// The profile keyword that unpacks archives of an extension (upper case):
// ZIP, ARJ and LZH have their own, every other extension of ARCHIVER_EXT
// has FN_ARCHIVE.  False for an extension that is no archive to unpack.
struct archive_unpacker {
    const opt_text* keyword;
    const char* type;      // "ZIP", "ARJ", "LZH" or "other"
    const char* key_name;  // "FN_PKUNZIP" ...
};
bool unpacker_of(const std::string& ext, archive_unpacker& u);

struct dos_file;
// Joins the lines of an open FILE_ID.DIZ into one description (cut to the
// description limit) in the current area's encoding; *missing counts the
// characters code page 437 had no byte for ('?' in their place), and
// *charset gets the encoding the text is in.
std::string join_file_id(dos_file* f, int* missing = nullptr, int* charset = nullptr);
