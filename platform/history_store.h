// The board's history on the host: HISTORY/ in Kestrel's home, one
// directory a run, named by its start and its process.  Everything in it is
// private to the board: the directories are the owner's alone (0700), the
// files take the mode of the FILES.BBS they came from (never more than it).
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Makes HISTORY/ under `home` (a host directory) and the run's directory in
// it; false with the host's reason.
bool history_make_run_dir(const std::string& home, const std::string& id, std::string* reason);
// The run's directory.
std::string history_run_dir(const std::string& home, const std::string& id);
// Appends to a file of the run, made with `mode` when new (and synced
// nowhere: a record is for runs that are killed, not for a lost disk).
bool history_append(const std::string& path, std::string_view text, unsigned mode, std::string* reason);
// A new file of the run written whole (one that is there already is not
// written over).
bool history_put(const std::string& path, std::string_view text, unsigned mode, std::string* reason);
bool history_read(const std::string& path, std::string& text);
// The runs kept, oldest first: the names of HISTORY/'s directories of the
// run form (YYYYMMDD-HHMMSS-PID).
std::vector<std::string> history_run_ids(const std::string& home);
// Whether a name has the form of a run's (YYYYMMDD-HHMMSS-PID).
bool history_is_run_id(const std::string& name);
// Removes a run's directory and the files in it (nothing it links to).
bool history_remove_run(const std::string& home, const std::string& id);
// The permission bits of a host file (0600 when it cannot be looked at),
// without execute bits.
unsigned history_mode_of(const std::string& host_path);
// The name of the user the process runs as.
std::string history_user_name();
