// Running outside programs with the screen handed over to them.
#pragma once

#include <string>

// Runs a command line through the command processor with the screen handed
// over to it; returns true when it failed, with the error number in *err.
// A `detached` command (the picture converters) has no terminal: it runs in
// a session of its own with standard input from the null device, so that
// nothing it starts can wait for an answer.
bool run_outside_command(const std::string& line, int* err, bool detached = false);

// Runs an unpacker detached, for at most UNPACK_TIME_LIMIT seconds.  In the
// shell the screen stays, with "Unpacking NAME (Esc cancels)..." on it, and
// the unpacker's output goes nowhere; Esc ends it (other keys wait).  *err is then
// PROC_ERR_TIME_LIMIT or PROC_ERR_CANCELLED.
bool run_unpacker(const std::string& line, const std::string& name, int* err);
