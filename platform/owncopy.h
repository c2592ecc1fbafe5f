// Directories of Kestrel's own outside the board: a fresh copy of a tree
// that came with the programs (the demonstration board), laid into the
// user's cache.  A marker file makes such a directory Kestrel's own, and
// only a directory holding it is ever cleared.
#pragma once

#include <string>

// The name of the marker file at the top of a directory of Kestrel's own.
extern const char* const own_copy_marker;

// The user's cache directory: $XDG_CACHE_HOME when it is an absolute path,
// else $HOME/.cache; empty when neither is set.
std::string host_cache_dir();

// Whether a plain file (links followed) is there.
bool host_is_file(const std::string& path);

// Lays a fresh copy of the directory tree `from` into `to`, then copies
// each of `extra` (plain files) to its top.  A `to` that holds the marker
// is removed first, with everything in it (links removed, never followed,
// and no other file system entered); a `to` that is anything else and not
// an empty directory is left as it is and refused.  Missing parents are
// made; `to` gets mode 0700 and the marker before anything else.  Plain
// files and directories are copied; links and special files are passed by.
// False with the reason.
bool host_lay_own_copy(const std::string& from, const std::string& to, const std::string extra[], int n_extra,
                       std::string* why);

// Sets an environment variable for this process and what it starts.
void host_set_env(const char* name, const std::string& value);
// Makes a host directory the process's working directory; false when it cannot.
bool host_chdir(const std::string& path);
