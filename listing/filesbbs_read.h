// Reading FILES.BBS into the filesbbs table.
#pragma once

#include <string>

struct dos_file;

// Empties filesbbs, backs FILES.BBS up to FILES.BAK (when asked), reads its
// entries and sorts them by name.  `dir` ends in a backslash.  Returns false
// when there is no FILES.BBS to read.
bool read_filesbbs_entries(const std::string& dir);

// Reads one physical line (newline included when there was one); false at
// the end of the file.
bool read_filesbbs_raw_line(dos_file* f, std::string& line);
// The line check: the newline and trailing white space go; a line longer
// than MAX_FILESBBS_LINE is cut after one warning per run; a line that was
// longer than 1026 characters is fatal.
void check_filesbbs_line(std::string& line, bool more_to_read, const std::string& path, int lineno);
// Cuts a description to MAX_FILESBBS_LINE - 13 characters, ending in "...".
void cut_description(std::string& text);
// Splits an entry line into its name (up to a blank, tab or the end) and its
// description (after the blanks and tabs that follow).
void split_entry_line(const std::string& line, std::string& name, std::string& desc);
