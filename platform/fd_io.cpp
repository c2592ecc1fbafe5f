// Reading and writing host file descriptors whole, across signals.
#include "platform/fd_io.h"

#include <cerrno>
#include <unistd.h>

ssize_t fd_read(int fd, void* buf, size_t n) {
    ssize_t r;
    do r = read(fd, buf, n);
    while (r < 0 && errno == EINTR);
    return r;
}

ssize_t fd_pread(int fd, void* buf, size_t n, off_t at) {
    ssize_t r;
    do r = pread(fd, buf, n, at);
    while (r < 0 && errno == EINTR);
    return r;
}

ssize_t fd_pread_full(int fd, void* buf, size_t n, off_t at) {
    size_t done = 0;
    while (done < n) {
        ssize_t r = fd_pread(fd, static_cast<char*>(buf) + done, n - done, at + off_t(done));
        if (r < 0) return -1;
        if (r == 0) break;
        done += size_t(r);
    }
    return ssize_t(done);
}

namespace {
// `at` < 0: read(2) from where the descriptor stands.  Through a buffer, so
// that `out` grows only by what came (a caller may have reserved the size).
bool read_rest(int fd, std::string& out, off_t at) {
    char chunk[1 << 16];
    for (;;) {
        ssize_t r = at < 0 ? fd_read(fd, chunk, sizeof chunk) : fd_pread(fd, chunk, sizeof chunk, at);
        if (r <= 0) return r == 0;
        out.append(chunk, size_t(r));
        if (at >= 0) at += r;
    }
}
}  // namespace

bool fd_read_rest(int fd, std::string& out) { return read_rest(fd, out, -1); }

bool fd_pread_rest(int fd, std::string& out, off_t at) { return read_rest(fd, out, at < 0 ? 0 : at); }

bool fd_write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t w = write(fd, text.data(), text.size());
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return false;
        if (w == 0) {
            errno = ENOSPC;
            return false;
        }
        text.remove_prefix(size_t(w));
    }
    return true;
}
