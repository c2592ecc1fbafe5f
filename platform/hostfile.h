// Files the operator names by host path on a command line (output files,
// time stamps, output directories): they lie outside the board's drives and
// are named as the host names them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The path made absolute against the current directory (the program
// changes directory as it reads the areas; a path from the command line
// keeps naming what it named at the start).
std::string host_absolute(const std::string& path);

// The path with every link resolved; as written (without trailing slashes)
// when it does not resolve.
std::string host_real_path(const std::string& path);

// The modification time of a host file (links followed), in nanoseconds
// since 1970; false with the host's reason when it cannot be looked at.
bool host_file_time(const std::string& path, int64_t* mtime_ns, std::string* reason);

// Makes a host directory unless it is there already; false with the reason.
bool host_make_dir(const std::string& path, std::string* reason);

// An output that appears whole or not at all: the text goes to a new file
// beside the target, which takes the target's place at the close.  A target
// that exists and is no plain file (a device, a pipe) is written directly.
// An empty path is standard output.
struct host_output {
    std::string target, temp;
    int fd = -1;
    int cleanup_slot = -1;  // the temporary file's, for the signal handlers
    bool direct = false, failed = false;
    std::string reason;  // the host's words for the first failure
};
bool host_output_open(host_output& out, const std::string& path);
// Appends text; a failure is kept for the close.
void host_output_write(host_output& out, std::string_view text);
// Finishes the file and puts it in place; false (with out.reason) when any
// write or the rename failed, and the target is then as it was.
bool host_output_close(host_output& out);

// Text kept aside in a nameless temporary file, to be written to an output
// later (a page whose contents table must come before the parts it counts):
// the text is not held in memory.  It lies beside the output's target, or
// in the temporary directory when the output has no file of its own.
struct host_spool {
    int fd = -1;
    bool failed = false;
    std::string reason;  // the host's words for the first failure
};
bool host_spool_open(host_spool& spool, const host_output& out);
void host_spool_write(host_spool& spool, std::string_view text);
// Appends the spooled text to the output and closes the spool; a failure
// of either is kept for the output's close.
void host_output_append_spool(host_output& out, host_spool& spool);
