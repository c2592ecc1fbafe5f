// The plain files of a host directory and their bytes.
#include "platform/filescan.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dosfs.h"
#include "platform/fd_io.h"

namespace {

// Lists the plain files of one host directory, opens and reads them, and supplies large tables and
// clocks to a caller. A walk fills an entry per file with its identity, size and times; opening
// checks the identity against that entry, and a later check compares size and times once the bytes
// are read. Failures return -1 or false, and those with a reason leave it in a string kept per
// thread. An open file must be closed by the caller, though opening another into the same
// scan_file closes it first.
thread_local std::string reason;  // the walk may run in several threads

int fail_with(int e) {
    dos_errno = dos_error_from_host(e);
    reason = std::strerror(e);
    return -1;
}

// The same, for calls that may run in several threads at once: the reason
// only (it is kept per thread).
int fail_in_thread(int e) {
    reason = std::strerror(e);
    return -1;
}

int64_t ns_of(const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

// Sets only what stat supplies, so the walk adds the name and link fields itself. The walk and
// scan_unchanged both convert here, which keeps their times comparable to the nanosecond.
void fill(scan_entry& e, const struct stat& st) {
    e.dev = uint64_t(st.st_dev);
    e.ino = uint64_t(st.st_ino);
    e.size = int64_t(st.st_size);
    e.mtime_ns = ns_of(st.st_mtim);
    e.ctime_ns = ns_of(st.st_ctim);
}

}  // namespace

// The text stays after later successes, so it means something only right after a failure. The
// pointer is good until the next failure in the same thread rewrites the string.
const char* scan_error_text() { return reason.c_str(); }

int scan_dir_identity(const std::string& dosdir, std::string& host_dir, uint64_t* dev, uint64_t* ino) {
    std::string d = dosdir;
    // Drops a trailing backslash but keeps a root whole: "C:\TC\" becomes "C:\TC", while "C:\" has
    // just 3 characters and stays.
    if (d.size() > 3 && d.back() == '\\') d.pop_back();
    if (!dos_to_host(d, host_dir, true)) {
        reason = std::strerror(ENOENT);
        return -1;
    }
    struct stat st;
    if (stat(host_dir.c_str(), &st) != 0) return fail_with(errno);
    if (!S_ISDIR(st.st_mode)) return fail_with(ENOTDIR);
    *dev = uint64_t(st.st_dev);
    *ino = uint64_t(st.st_ino);
    return 0;
}

// Entries are appended, so those found before a read error remain in both containers when -1 is
// returned.
int scan_plain_files(const std::string& host_dir, std::vector<scan_entry>& out, std::string& names) {
    int dfd = open(host_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return fail_in_thread(errno);
    // The entries straight from the system, a buffer at a time (no DIR
    // stream: it would look at the directory twice more before reading).
    alignas(8) char buf[65536];
    for (;;) {
        ssize_t got = getdents64(dfd, buf, sizeof buf);
        if (got < 0) {
            // Saved before close, which may change errno.
            int e = errno;
            if (e == EINTR) continue;
            close(dfd);
            return fail_in_thread(e);
        }
        if (got == 0) break;
        for (ssize_t at = 0; at < got;) {
            const struct dirent64* de = reinterpret_cast<const struct dirent64*>(buf + at);
            // Advanced before the tests below, since each continue relies on it to reach the next
            // record.
            at += de->d_reclen;
            const char* n = de->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
            // Types that cannot lead to a plain file are dropped without the cost of a stat. Links
            // and unknown types go on, to be settled by what they point to.
            if (de->d_type != DT_REG && de->d_type != DT_LNK && de->d_type != DT_UNKNOWN) continue;
            struct stat st;
            if (fstatat(dfd, n, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
            scan_entry e;
            fill(e, st);
            size_t len = std::strlen(n);
            // An offset rather than a pointer, because names may move its storage as it grows.
            e.name_at = names.size();
            e.name_len = uint16_t(len);
            names.append(n, len + 1);
            if (de->d_type == DT_LNK) {
                e.via_link = true;
            } else if (de->d_type == DT_UNKNOWN) {
                // Some file systems report no type, so a second look, this time at the name
                // itself, tells a link from a file.
                struct stat lst;
                e.via_link = fstatat(dfd, n, &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(lst.st_mode);
            }
            out.push_back(e);
        }
    }
    close(dfd);
    return 0;
}

int scan_open(const std::string& host_dir, const char* name, const scan_entry& e, scan_file* f) {
    // The scan_file must hold -1 or an open descriptor of its own. After any failure below it is
    // left closed.
    scan_close(f);
    std::string path = host_dir + "/" + name;
    // Non-blocking, so that a name that became a pipe is never waited on.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail_with(errno);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_dev) != e.dev || uint64_t(st.st_ino) != e.ino) {
        close(fd);
        return fail_with(ESTALE);
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    f->fd = fd;
    return 0;
}

long scan_read_at(scan_file* f, void* buf, size_t n, int64_t offset) {
    ssize_t done = fd_pread_full(f->fd, buf, n, off_t(offset));
    return done < 0 ? fail_with(errno) : long(done);
}

bool scan_unchanged(scan_file* f, const scan_entry& e) {
    struct stat st;
    if (fstat(f->fd, &st) != 0) return false;
    scan_entry now;
    fill(now, st);
    // The change time also shows a write after which the modification time was set back.
    return now.size == e.size && now.mtime_ns == e.mtime_ns && now.ctime_ns == e.ctime_ns;
}

void scan_close(scan_file* f) {
    if (f->fd >= 0) close(f->fd);
    f->fd = -1;
}

int scan_read_whole(const std::string& host_dir, const std::string& name, std::string& out) {
    out.clear();
    std::string path = host_dir + "/" + name;
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail_with(errno);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int e = errno;
        close(fd);
        return fail_with(e);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return fail_with(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    // Straight into its place; whatever was added since the look at its
    // size comes after.
    out.resize(size_t(st.st_size));
    ssize_t done = fd_pread_full(fd, out.data(), out.size(), 0);
    bool ok = done >= 0;
    if (ok) out.resize(size_t(done));
    if (ok && size_t(done) == size_t(st.st_size)) ok = fd_pread_rest(fd, out, off_t(done));
    if (!ok) {
        int e = errno;
        close(fd);
        out.clear();
        return fail_with(e);
    }
    close(fd);
    return 0;
}

int scan_open_whole(const std::string& host_dir, const std::string& name, scan_file* f, int64_t* size) {
    scan_close(f);
    std::string path = host_dir + "/" + name;
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail_with(errno);
    struct stat st;
    // The first condition that applies gives the error, and st is looked at only when fstat
    // succeeded; 0 means a plain file.
    int e = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : !S_ISREG(st.st_mode) ? EINVAL : 0;
    if (e) {
        close(fd);
        return fail_with(e);
    }
    f->fd = fd;
    *size = int64_t(st.st_size);
    return 0;
}

namespace {
const size_t HUGE_PAGE = size_t(2) << 20;
// Rounds up to whole 2 MiB pages, with at least one: 0 bytes give 2 MiB, 3 MiB give 4 MiB. The
// mask works because the page size is a power of two.
size_t table_span(size_t bytes) { return (std::max<size_t>(bytes, 1) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1); }
}  // namespace

void* scan_table_alloc(size_t bytes) {
    size_t span = table_span(bytes);
    // One large page more than needed, so that the table can start on a
    // large page's boundary; the ends beyond it are given back at once.
    void* m = mmap(nullptr, span + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    // With the mapping at 0x300000, start is 0x400000: 1 MiB goes back in front and 1 MiB behind.
    // If it is already aligned, nothing goes in front and the whole spare page goes behind, so the
    // second length is never 0.
    uintptr_t at = reinterpret_cast<uintptr_t>(m), start = (at + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    if (start > at) munmap(m, start - at);
    munmap(reinterpret_cast<void*>(start + span), at + HUGE_PAGE - start);
    // Only a hint: if it is refused, the table works with ordinary pages.
    madvise(reinterpret_cast<void*>(start), span, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(start);
}

void scan_table_free(void* p, size_t bytes) {
    // The span is worked out again from bytes, so a different size could unmap too little or reach
    // into a neighbouring mapping.
    if (p) munmap(p, table_span(bytes));
}

bool scan_dir_writable(const std::string& dosdir) {
    std::string host, d = dosdir;
    if (d.size() > 3 && d.back() == '\\') d.pop_back();
    if (!dos_to_host(d, host, true)) return false;
    // Making or renaming entries in a directory takes both write and search permission. AT_EACCESS
    // checks the effective user, as the real operations would.
    return faccessat(AT_FDCWD, host.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool scan_stderr_is_terminal() { return isatty(2) == 1; }

// Counts from the same epoch as file times, so the two can be compared, but it can jump when the
// system clock is set.
int64_t scan_now_ns() {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return ns_of(t);
}

// Never runs backwards, so it suits measuring intervals; its values have no relation to file
// times.
int64_t scan_steady_ns() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return ns_of(t);
}
