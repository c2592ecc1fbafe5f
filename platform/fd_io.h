// Reading and writing host file descriptors whole, across signals: a call
// a signal interrupted (EINTR) is made again, never taken for a failure.
// On a failure errno tells why.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

// One read(2) or pread(2): what it returns, a signal's interruption retried.
ssize_t fd_read(int fd, void* buf, size_t n);
ssize_t fd_pread(int fd, void* buf, size_t n, off_t at);
// Up to `n` bytes from offset `at`: fewer only at the end of the file; -1
// on a failure.
ssize_t fd_pread_full(int fd, void* buf, size_t n, off_t at);
// Appends to `out` what is left to read (read(2) from where the descriptor
// stands, or pread(2) from `at`) up to the end; false on a failure, and
// `out` then holds what came before it.
bool fd_read_rest(int fd, std::string& out);
bool fd_pread_rest(int fd, std::string& out, off_t at);
// Writes all of `text`; false on a failure (a write that takes nothing
// counts as a full disk: ENOSPC).
bool fd_write_all(int fd, std::string_view text);
