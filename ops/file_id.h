// FILE_ID.DIZ: the description an archive carries.
#pragma once

#include <string>

// Unpacks FILE_ID.DIZ from the row's archive and stores it as its description.
void load_file_id(int row);

struct dos_file;
// Joins the lines of an open FILE_ID.DIZ into one description (cut to the
// description limit).
std::string join_file_id(dos_file* f);
