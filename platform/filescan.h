// The plain files of a host directory with their identities, and their
// bytes read in pieces, for a program that compares files by content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A plain file of a directory, links followed.  Its name lies in the text
// the walk appends names to (see scan_plain_files), so that a walk over a
// large board makes no allocation per name.
struct scan_entry {
    uint64_t dev = 0, ino = 0;
    int64_t size = 0, mtime_ns = 0, ctime_ns = 0;
    uint64_t name_at = 0;    // the name as the host spells it: names[name_at ...], NUL-ended
    uint32_t tag = 0;        // the caller's (which directory, say)
    uint16_t name_len = 0;
    bool via_link = false;   // the name is a symbolic link to the file
};
// The host directory of a DOS directory and its identity.  0, or -1 with
// dos_errno and the host's reason in scan_error_text().
int scan_dir_identity(const std::string& dosdir, std::string& host_dir, uint64_t* dev, uint64_t* ino);

// Appends every name of the host directory that is a plain file once links
// are followed (directories, devices, sockets, pipes and broken links are
// left out) to `out`, its name (and a NUL) to `names`.  0, or -1 with the
// host's reason in scan_error_text().  Safe to call in several threads at
// once (each with its own vectors).
int scan_plain_files(const std::string& host_dir, std::vector<scan_entry>& out, std::string& names);

// A file open for reading.  It opens only when it is still the plain file
// the entry describes (the same device and inode): a name replaced by a pipe
// or a device in the meantime is refused, never waited on.
struct scan_file {
    int fd = -1;
};
int scan_open(const std::string& host_dir, const char* name, const scan_entry& e, scan_file* f);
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

// A whole plain file of a host directory, opened for scan_read_at (links
// followed; anything but a plain file is refused), with its size.  0, or -1
// with dos_errno (DOSERR_FILE_NOT_FOUND when there is no such name) and
// scan_error_text().
int scan_open_whole(const std::string& host_dir, const std::string& name, scan_file* f, int64_t* size);

// Memory for a large table that is filled once and used whole: mapped on
// its own, in large pages where the host offers them, so that filling it
// costs a few faults rather than one per page.  Null when there is none;
// scan_table_free gives it back (with the same size).
void* scan_table_alloc(size_t bytes);
void scan_table_free(void* p, size_t bytes);

// Whether the directory may be written by this process.
bool scan_dir_writable(const std::string& dosdir);
// Whether the error stream is a terminal.
bool scan_stderr_is_terminal();
// The wall clock and a steady clock, in nanoseconds.
int64_t scan_now_ns();
int64_t scan_steady_ns();
