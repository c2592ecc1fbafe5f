// The plain files of a host directory with their identities, and their
// bytes read in pieces, for a program that compares files by content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A plain file of a directory, links followed.
struct scan_entry {
    std::string name;       // as the host spells it
    bool via_link = false;  // the name is a symbolic link to the file
    uint64_t dev = 0, ino = 0;
    int64_t size = 0, mtime_ns = 0, ctime_ns = 0;
};

// The host directory of a DOS directory and its identity.  0, or -1 with
// dos_errno and the host's reason in scan_error_text().
int scan_dir_identity(const std::string& dosdir, std::string& host_dir, uint64_t* dev, uint64_t* ino);

// Appends every name of the host directory that is a plain file once links
// are followed (directories, devices, sockets, pipes and broken links are
// left out).  0, or -1 with the host's reason in scan_error_text().  Safe
// to call in several threads at once.
int scan_plain_files(const std::string& host_dir, std::vector<scan_entry>& out);

// A file open for reading.  It opens only when it is still the plain file
// the entry describes (the same device and inode): a name replaced by a pipe
// or a device in the meantime is refused, never waited on.
struct scan_file {
    int fd = -1;
};
int scan_open(const std::string& host_dir, const scan_entry& e, scan_file* f);
// Reads up to n bytes at offset; the count (short only at the end), or -1.
long scan_read_at(scan_file* f, void* buf, size_t n, int64_t offset);
// Whether the open file still has the size and times of the entry (nobody
// wrote it while it was read).
bool scan_unchanged(scan_file* f, const scan_entry& e);
void scan_close(scan_file* f);
// The host's words for the latest failure of this unit in this thread.
const char* scan_error_text();

// Reads a whole plain file of a host directory (links followed; anything
// but a plain file is refused).  0, or -1 with dos_errno (DOSERR_FILE_NOT_FOUND
// when there is no such name) and scan_error_text().
int scan_read_whole(const std::string& host_dir, const std::string& name, std::string& out);

// Whether the directory may be written by this process.
bool scan_dir_writable(const std::string& dosdir);
// Whether the error stream is a terminal.
bool scan_stderr_is_terminal();
// The wall clock and a steady clock, in nanoseconds.
int64_t scan_now_ns();
int64_t scan_steady_ns();
