// kcheck --areas: the FILEAREA lines of a board's tree.
#pragma once

#include <string>

// Prints a FILEAREA line, numbered from 1, for every directory at or below
// the host directory `root` that holds a FILES.BBS or a DESCRIPT.ION, in
// path order.  The description is the directory's name, or that of the
// fidoconfig FileArea line whose path is the directory (`fidoconfig` names
// the file; empty: none).  Directories that cannot be read or named are
// said on the error stream.  Returns the exit code: 0, 1 when something was
// said on the error stream, 2 when the root or the fidoconfig file cannot
// be used.
int print_area_lines(const std::string& root, const std::string& fidoconfig);
