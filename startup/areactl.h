// The file areas: FILEAREA lines of the profile and the board's area
// control file.
#pragma once

#include <string>

// A FILEAREA line (area number, path, description).
void filearea_line(const std::string& line, const std::string& file, int lineno);
// The FILEAREA line that filearea_line reads back as this area: control
// bytes of the description made blanks, the description cut to the 40 bytes
// kept (never inside a UTF-8 character).  Empty when no line can hold it (a
// number over 9 characters, a path with a blank or over 80 characters, no
// description).
std::string filearea_text(const std::string& number, const std::string& path, const std::string& desc);
// The path rules: stores the area directory of row `row`.
void area_path_rule(int row, const std::string& dir, const std::string& file, int lineno);
// Reads the board's area control file.
void read_area_control(const std::string& path);
