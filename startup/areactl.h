// The file areas: FILEAREA lines of the profile and the board's area
// control file.
#pragma once

#include <string>

// A FILEAREA line (area number, path, description).
void filearea_line(const std::string& line, const std::string& file, int lineno);
// The path rules: stores the area directory of row `row`.
void area_path_rule(int row, const std::string& dir, const std::string& file, int lineno);
// Reads the board's area control file.
void read_area_control(const std::string& path);
