// The directories of a host tree that hold a board's area files: what
// `kcheck --areas` turns into FILEAREA lines.
#pragma once

#include <string>
#include <vector>

// A directory at or below the root of the walk.
struct host_tree_dir {
    std::string path;  // as reached from the root: root/name/name ...
    std::string real;  // with every link resolved
    std::string name;  // its own name as the host spells it
};

// Walks the directories at and below `root` (links to directories followed,
// each directory once) in path order, names compared in upper case, and
// appends each that holds a file named one of `names` (in any case) to
// `found`.  A directory that cannot be read is appended to `unreadable` as
// "path: the host's reason", and the walk goes on.
void host_dirs_holding(const std::string& root, const std::vector<std::string>& names,
                       std::vector<host_tree_dir>& found, std::vector<std::string>& unreadable);
