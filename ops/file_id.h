// FILE_ID.DIZ: the description an archive carries.
#pragma once

#include <string>

// Unpacks FILE_ID.DIZ from the row's archive and stores it as its description.
void load_file_id(int row);

struct dos_file;
// Joins the lines of an open FILE_ID.DIZ into one description (cut to the
// description limit) in the current area's encoding; *missing counts the
// characters code page 437 had no byte for ('?' in their place), and
// *charset gets the encoding the text is in.
std::string join_file_id(dos_file* f, int* missing = nullptr, int* charset = nullptr);
