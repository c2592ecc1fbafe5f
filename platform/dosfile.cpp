// Files opened by DOS path, in text or binary mode.
#include "platform/dosfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dosfs.h"
#include "platform/fd_io.h"
#include "platform/text_format.h"

// Wraps a stdio stream with DOS rules for newlines, Ctrl-Z, read-only files and error codes. Named
// files are opened through open_host, except shipped ones, which have their own opener. Text reads
// apply the newline and Ctrl-Z rules in dos_fgetc or dos_fgets, and writes of either mode end in
// raw_write, where the disk-full hook sits. Failures leave a code in the shared dos_errno. A
// failed write also marks the handle, so that dos_fclose can still report it.
struct dos_file {
    FILE* fp = nullptr;
    bool text = false;
    bool eof = false;     // Ctrl-Z or end of data seen in text mode
    // Nothing here clears this once set, not even a seek.
    bool error = false;
};

namespace {

// Bytes that may still be written, counted over all files together; negative means no limit.
long long fault_budget = -1;

// Writes through the fault hook; returns the bytes written.
size_t raw_write(dos_file* f, const void* buf, size_t n) {
    size_t allowed = n;
    if (fault_budget >= 0) {
        if ((long long)n > fault_budget) allowed = size_t(fault_budget);
        // With 10 left and 25 asked for, 10 bytes go out and the budget stops at 0. It can't turn
        // negative here, which would switch the hook off.
        fault_budget -= (long long)allowed;
    }
    size_t w = allowed ? std::fwrite(buf, 1, allowed, f->fp) : 0;
    if (w < n) {
        f->error = true;
        dos_errno = allowed < n ? DOSERR_DISK_FULL : dos_error_from_host(errno);
    }
    return w;
}

}  // namespace

void dos_fault_disk_full_after(long long after) { fault_budget = after; }

namespace {
bool durable_writes = true;
}
void dos_set_durable(bool durable) { durable_writes = durable; }
bool dos_durable() { return durable_writes; }

namespace {

dos_file* open_host(const std::string& host, const char* mode) {
    bool binary = std::strchr(mode, 'b') != nullptr;
    bool creates = mode[0] == 'w' || mode[0] == 'a';
    struct stat st;
    if (stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        dos_errno = DOSERR_ACCESS_DENIED;
        return nullptr;
    }
    // DOS's read-only attribute holds for everyone, root included.
    bool writes = creates || std::strchr(mode, '+');
    // The owner's write bit is tested by hand because the host would let root open the file
    // anyway.
    if (writes && stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) {
        dos_errno = DOSERR_ACCESS_DENIED;
        return nullptr;
    }
    // Only the first letter and "+" go on to the host: "b", "t" and "x" are dealt with in this
    // function.
    char m[4] = {mode[0], 0, 0, 0};
    if (std::strchr(mode, '+')) m[1] = '+';
    bool existed = access(host.c_str(), F_OK) == 0;
    bool exclusive = mode[0] == 'w' && std::strchr(mode, 'x') != nullptr;
    dos_dir_change change;
    // Must come before the open, which may create the name; dos_change_end follows once the file
    // is there.
    if (!existed) change = dos_change_begin(host);
    FILE* fp = nullptr;
    if (exclusive) {
        // A new file of this process's own, readable by its owner alone.
        int fd = open(host.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // The stream can be read back as well, even when the mode has no "+".
            fp = fdopen(fd, "w+");
            if (!fp) close(fd);
        }
    } else {
        // Opened without waiting: a FIFO, device or socket standing where a
        // file was expected would block here for ever.  Only a plain file
        // (or a new one) is used.
        int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
        // Without O_CREAT a missing file makes "r" and "r+" fail.
        if (m[0] == 'r') flags |= m[1] == '+' ? O_RDWR : O_RDONLY;
        else flags |= (m[1] == '+' ? O_RDWR : O_WRONLY) | O_CREAT | (m[0] == 'w' ? O_TRUNC : O_APPEND);
        int fd = open(host.c_str(), flags, 0666);
        // The test is made on the open descriptor, so it holds for the very file that will be
        // used. errno is set after close, which could change it.
        if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            close(fd);
            fd = -1;
            errno = EACCES;
        }
        if (fd >= 0) {
            // The flag was needed only for the open; later reads and writes work in the usual
            // blocking way.
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            fp = fdopen(fd, m);
            if (!fp) close(fd);
        }
    }
    if (!fp) {
        dos_errno = errno == EEXIST ? DOSERR_FILE_EXISTS : dos_error_from_host(errno);
        return nullptr;
    }
    if (!existed) dos_change_end(change, host, true);
    auto* f = new dos_file;
    f->fp = fp;
    f->text = !binary;
    dos_errno = 0;
    return f;
}

}  // namespace

dos_file* dos_fopen(const std::string& path, const char* mode) {
    bool creates = mode[0] == 'w' || mode[0] == 'a';
    if (creates && dos_fault_take(DOS_FAULT_CREATE)) return nullptr;
    std::string host;
    if (!dos_to_host(path, host, !creates)) return nullptr;
    return open_host(host, mode);
}

dos_file* dos_fopen_host(const std::string& host, const char* mode) {
    bool creates = mode[0] == 'w' || mode[0] == 'a';
    if (creates && dos_fault_take(DOS_FAULT_CREATE)) return nullptr;
    return open_host(host, mode);
}

dos_file* dos_fopen_nameless() {
    FILE* fp = std::tmpfile();
    if (!fp) {
        dos_errno = dos_error_from_host(errno);
        return nullptr;
    }
    auto* f = new dos_file;
    f->fp = fp;
    f->text = true;
    return f;
}

bool dos_fwritten(dos_file* f, std::string& text) {
    text.clear();
    // The descriptor is read directly below, so bytes still in the stream's buffer must go out
    // first.
    if (std::fflush(f->fp) != 0) return false;
    return fd_pread_rest(fileno(f->fp), text, 0);
}

dos_file* dos_fopen_shipped(const std::string& host) {
    // Only a plain file, opened without waiting (as dos_fopen does).
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        fd = -1;
        errno = EACCES;
    }
    // O_NONBLOCK may stay set, as it has no effect on a plain file.
    FILE* fp = fd >= 0 ? fdopen(fd, "r") : nullptr;
    if (!fp) {
        if (fd >= 0) close(fd);
        dos_errno = dos_error_from_host(errno);
        return nullptr;
    }
    auto* f = new dos_file;
    f->fp = fp;
    f->text = false;
    dos_errno = 0;
    return f;
}

int dos_fclose(dos_file* f) {
    if (!f) return EOF;
    // An earlier failed write counts even if the close itself succeeds. The handle is freed in
    // both cases.
    bool bad = f->error;
    if (std::fclose(f->fp) != 0) {
        bad = true;
        dos_errno = dos_error_from_host(errno);
    }
    delete f;
    return bad ? EOF : 0;
}

int dos_fgetc(dos_file* f) {
    // After Ctrl-Z the text stays ended, though the stream may hold more, until dos_fseek clears
    // the flag.
    if (f->eof) return EOF;
    int c = getc_unlocked(f->fp);
    if (!f->text) return c;
    if (c == EOF) {
        f->eof = true;
        return EOF;
    }
    if (c == 0x1A) {
        f->eof = true;
        return EOF;
    }
    if (c == '\r') {
        int d = getc_unlocked(f->fp);
        if (d == '\n') return '\n';
        // A CR without LF is data: "\rb" gives the CR now and "b" on the next call.
        if (d != EOF) ungetc(d, f->fp);
        return '\r';
    }
    return c;
}

size_t dos_fread(void* buf, size_t size, size_t n, dos_file* f) {
    if (!f->text) {
        size_t r = std::fread(buf, size, n, f->fp);
        if (r < n && std::ferror(f->fp)) {
            f->error = true;
            dos_errno = DOSERR_READ_FAULT;
        }
        return r;
    }
    auto* p = static_cast<unsigned char*>(buf);
    size_t total = size * n, k = 0;
    for (; k < total; ++k) {
        int c = dos_fgetc(f);
        if (c == EOF) break;
        p[k] = static_cast<unsigned char>(c);
    }
    // Only whole items count: with size 4 and 10 bytes left the result is 2, though all 10 bytes
    // were taken.
    return size ? k / size : 0;
}

char* dos_fgets(char* buf, int n, dos_file* f) {
    if (n <= 0) return nullptr;
    if (!f->text) {
        char* r = std::fgets(buf, n, f->fp);
        return r;
    }
    if (f->eof) return nullptr;
    // A whole line at once, then the text-mode rules on it.
    if (!std::fgets(buf, n, f->fp)) {
        f->eof = true;
        return nullptr;
    }
    size_t len = std::strlen(buf);
    if (char* z = static_cast<char*>(std::memchr(buf, 0x1A, len))) {
        // Ctrl-Z ends the text.
        *z = 0;
        len = size_t(z - buf);
        f->eof = true;
        // Ctrl-Z as the first character means there is no line at all. With "ab" before it, "ab"
        // is returned now and nullptr on the next call.
        if (len == 0) return nullptr;
    }
    if (len >= 2 && buf[len - 2] == '\r' && buf[len - 1] == '\n') {
        buf[len - 2] = '\n';
        buf[len - 1] = 0;
    } else if (len >= 1 && buf[len - 1] == '\r' && !f->eof) {
        // The buffer may have filled between CR and LF. With n = 4, "ab\r\n" first arrives as
        // "ab\r"; taking the LF here gives "ab\n", and the next call starts on the next line.
        int d = getc_unlocked(f->fp);
        if (d == '\n') buf[len - 1] = '\n';
        else if (d != EOF) ungetc(d, f->fp);
    }
    return buf;
}

size_t dos_fwrite(const void* buf, size_t size, size_t n, dos_file* f) {
    size_t total = size * n;
    if (!total) return 0;
    if (!f->text) return size ? raw_write(f, buf, total) / size : 0;
    // Text mode: each "\n" goes out as "\r\n", translated a chunk at a time.
    // `done` counts the caller's bytes of the chunks written whole.
    const char* p = static_cast<const char*>(buf);
    char chunk[8192];
    size_t done = 0, taken = 0, used = 0;
    while (taken < total) {
        // the run up to the next "\n" that fits, then the "\r\n"
        size_t room = sizeof chunk - 2 - used, left = total - taken;
        const char* nl = static_cast<const char*>(std::memchr(p + taken, '\n', std::min(room, left)));
        size_t run = nl ? size_t(nl - (p + taken)) : std::min(room, left);
        std::memcpy(chunk + used, p + taken, run);
        used += run;
        taken += run;
        if (nl) {
            chunk[used++] = '\r';
            chunk[used++] = '\n';
            ++taken;
        }
        if (used >= sizeof chunk - 2 || taken == total) {
            if (raw_write(f, chunk, used) < used) break;
            // Counts the caller's bytes, not those sent: "a\nb" goes out as 4 bytes and counts as
            // 3. After a short write the count stays at the last whole chunk, though part of this
            // one may be in the file.
            done = taken;
            used = 0;
        }
    }
    return size ? done / size : 0;
}

int dos_fputs(const char* s, dos_file* f) {
    size_t len = std::strlen(s);
    // An empty string succeeds, as 0 bytes written equals its length.
    return dos_fwrite(s, 1, len, f) == len ? 0 : EOF;
}

int dos_fputc(int c, dos_file* f) {
    char ch = char(c);
    return dos_fwrite(&ch, 1, 1, f) == 1 ? (c & 0xFF) : EOF;
}

int dos_vfprintf(dos_file* f, const char* fmt, va_list ap) {
    std::string text = text_vprintf(fmt, ap);
    // The result is the length before newlines are translated: "a\n" gives 2 in text mode, where 3
    // bytes go out.
    return dos_fwrite(text.data(), 1, text.size(), f) == text.size() ? int(text.size()) : -1;
}

int dos_fprintf(dos_file* f, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = dos_vfprintf(f, fmt, ap);
    va_end(ap);
    return r;
}

int dos_fseek(dos_file* f, long offset, int whence) {
    // Lets reading go on after a Ctrl-Z, for example when going back to the start.
    f->eof = false;
    if (std::fseek(f->fp, offset, whence) != 0) {
        dos_errno = dos_error_from_host(errno);
        return -1;
    }
    return 0;
}

long dos_ftell(dos_file* f) { return std::ftell(f->fp); }

// Ctrl-Z sets only the handle's own flag, and binary reads set only the stream's, so both are
// asked.
bool dos_feof(dos_file* f) { return f->eof || std::feof(f->fp); }

bool dos_ferror(dos_file* f) { return f->error || std::ferror(f->fp); }

int dos_fflush(dos_file* f) {
    if (std::fflush(f->fp) != 0) {
        f->error = true;
        dos_errno = dos_error_from_host(errno);
        return EOF;
    }
    return 0;
}

int dos_fcommit(dos_file* f) {
    // fsync sees only what has left the stream's buffer, so the flush comes first.
    if (dos_fflush(f) != 0) return -1;
    if (durable_writes && fsync(fileno(f->fp)) != 0) {
        f->error = true;
        dos_errno = dos_error_from_host(errno);
        return -1;
    }
    return 0;
}

void dos_fstart_writeback(dos_file* f) {
    if (dos_fflush(f) != 0 || !durable_writes) return;
    // Offset 0 with length 0 covers the file to its end. This only starts the writing, so
    // dos_fcommit is still needed before the data can be relied on.
    sync_file_range(fileno(f->fp), 0, 0, SYNC_FILE_RANGE_WRITE);
}

long dos_filelength(dos_file* f) {
    // Buffered bytes count too. The size is that of the file on disk, with both bytes of each CR
    // LF.
    std::fflush(f->fp);
    struct stat st;
    if (fstat(fileno(f->fp), &st) != 0) return -1;
    return long(st.st_size);
}
