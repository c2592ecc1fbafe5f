// Identity, whole reads, directory locks and replacement in one step.
#include "platform/filesafe.h"

#include <cerrno>
#include <dirent.h>
#include <csignal>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/dosfile.h"
#include "platform/dosfs.h"
#include "platform/fd_io.h"
#include "platform/process.h"

namespace {

std::string reason;
void (*before_replace)() = nullptr;

int fail_with(int host_errno) {
    dos_errno = dos_error_from_host(host_errno);
    if (!dos_errno) dos_errno = DOSERR_ACCESS_DENIED;
    reason = std::strerror(host_errno);
    return -1;
}

dos_file_id id_of(const struct stat& st) {
    dos_file_id id;
    id.exists = true;
    id.dev = uint64_t(st.st_dev);
    id.ino = uint64_t(st.st_ino);
    id.size = int64_t(st.st_size);
    id.mtime_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

std::string parent_of(const std::string& p) {
    size_t s = p.find_last_of('/');
    if (s == std::string::npos) return ".";
    return s == 0 ? "/" : p.substr(0, s);
}

void sync_dir(const std::string& dir) {
    if (!dos_durable()) return;
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
}

// The file a path finally names, links followed; the path itself when it
// is no link.  A link to nothing gives the path it points to.
std::string final_target(const std::string& host) {
    std::string p = host;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        char buf[PATH_MAX];
        ssize_t n = readlink(p.c_str(), buf, sizeof buf - 1);
        if (n < 0) return p;
        buf[n] = 0;
        p = buf[0] == '/' ? std::string(buf) : parent_of(p) + "/" + buf;
    }
    return p;
}

}  // namespace

const char* dos_error_text() { return reason.c_str(); }

void dos_set_before_replace_hook(void (*hook)()) { before_replace = hook; }

dos_file_id dos_identity(const std::string& path) {
    std::string host;
    struct stat st;
    if (!dos_to_host(path, host, true) || stat(host.c_str(), &st) != 0) return dos_file_id{};
    return id_of(st);
}

int dos_read_all(const std::string& path, std::string& data, dos_file_id* id) {
    data.clear();
    if (id) *id = dos_file_id{};
    std::string host;
    if (!dos_to_host(path, host, true)) {
        // Nothing of that name, or no directory to hold it: not there.
        dos_errno = DOSERR_FILE_NOT_FOUND;
        reason = std::strerror(ENOENT);
        return -1;
    }
    // Opened without waiting, so that a FIFO or device of that name is
    // refused rather than read (or waited on for ever).
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? (dos_errno = DOSERR_FILE_NOT_FOUND, reason = std::strerror(ENOENT), -1)
                                       : fail_with(errno);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int e = errno;
        close(fd);
        return fail_with(e);
    }
    if (S_ISDIR(st.st_mode)) {
        close(fd);
        return fail_with(EISDIR);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        fail_with(EACCES);
        reason = "not a regular file";
        return -1;
    }
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        data.reserve(size_t(st.st_size));
        proc_large_buffer(data.data(), data.capacity());
    }
    if (!fd_read_rest(fd, data)) {
        int e = errno;
        close(fd);
        data.clear();
        return fail_with(e);
    }
    close(fd);
    if (id) *id = id_of(st);
    dos_errno = 0;
    return 0;
}

int dos_lock_dir(const std::string& dosdir, int wait_ms, dos_lock* lock) {
    dos_unlock(lock);
    std::string host;
    std::string d = dosdir;
    if (d.size() > 3 && d.back() == '\\') d.pop_back();
    if (!dos_to_host(d, host, true)) {
        reason = std::strerror(ENOENT);
        return -1;
    }
    int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail_with(errno);
    for (int waited = 0;; waited += 20) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) break;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            int e = errno;
            close(fd);
            return fail_with(e);
        }
        if (waited >= wait_ms) {
            close(fd);
            dos_errno = DOSERR_ACCESS_DENIED;
            reason = "locked by another process";
            return -1;
        }
        struct timespec ts {0, 20 * 1000000L};
        nanosleep(&ts, nullptr);
    }
    lock->fd = fd;
    dos_errno = 0;
    return 0;
}

void dos_unlock(dos_lock* lock) {
    if (lock->fd >= 0) close(lock->fd);  // closing the descriptor drops the lock
    lock->fd = -1;
}

bool dos_is_read_only(const std::string& path) {
    std::string host;
    struct stat st;
    return dos_to_host(path, host, true) && stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           !(st.st_mode & S_IWUSR);
}

namespace {

// Reads from `fd` at offset 0: compares the first prefix.size() bytes with
// `prefix` and gathers the rest into *tail.  1, 0 (another beginning), -1.
int read_after(int fd, const std::string& prefix, std::string* tail) {
    char chunk[1 << 16];
    off_t at = 0;
    size_t n_prefix = prefix.size();
    if (tail) tail->clear();
    for (;;) {
        ssize_t n = fd_pread(fd, chunk, sizeof chunk, at);
        if (n < 0) return fail_with(errno);
        if (n == 0) break;
        size_t got = size_t(n), off = 0;
        if (size_t(at) < n_prefix) {
            size_t cmp = std::min(got, n_prefix - size_t(at));
            if (std::memcmp(chunk, prefix.data() + at, cmp) != 0) return 0;
            off = cmp;
        }
        if (tail && off < got) tail->append(chunk + off, got - off);
        at += n;
    }
    return size_t(at) >= n_prefix ? 1 : 0;
}

// Whether a process other than this one has the file (dev, ino) open for
// writing, from /proc: 1, 0, or -1 when some process could not be looked at.
int proc_writers(dev_t dev, ino_t ino) {
    DIR* procs = opendir("/proc");
    if (!procs) return -1;
    int result = 0;
    bool unseen = false;
    pid_t self = getpid();
    while (struct dirent* p = readdir(procs)) {
        char* endp;
        long pid = std::strtol(p->d_name, &endp, 10);
        if (*endp || pid <= 0 || pid == self) continue;
        std::string fds = std::string("/proc/") + p->d_name + "/fd";
        DIR* d = opendir(fds.c_str());
        if (!d) {
            if (errno == EACCES) unseen = true;
            continue;
        }
        while (struct dirent* f = readdir(d)) {
            if (f->d_name[0] == '.') continue;
            struct stat st;
            if (fstatat(dirfd(d), f->d_name, &st, 0) != 0) continue;
            if (st.st_dev != dev || st.st_ino != ino) continue;
            std::string info = std::string("/proc/") + p->d_name + "/fdinfo/" + f->d_name;
            int fd = open(info.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            char buf[512];
            ssize_t n = read(fd, buf, sizeof buf - 1);
            close(fd);
            if (n <= 0) continue;
            buf[n] = 0;
            const char* flags = std::strstr(buf, "flags:");
            if (!flags) continue;
            long fl = std::strtol(flags + 6, nullptr, 8);
            if ((fl & O_ACCMODE) != O_RDONLY) result = 1;
        }
        closedir(d);
        if (result) break;
    }
    closedir(procs);
    return result ? 1 : unseen ? -1 : 0;
}

// Writers of the file open read-only as `fd`.  A read lease is refused
// while any process has the file open for writing; where no lease can be
// had (not the file's owner, a network file system), /proc is asked.
int writers_of(int fd) {
    struct sigaction ign {}, was {};
    ign.sa_handler = SIG_IGN;
    // A writer that opens the file in the moment the lease is held breaks
    // it with SIGIO, which would otherwise end the program.
    sigaction(SIGIO, &ign, &was);
    int r = fcntl(fd, F_SETLEASE, F_RDLCK);
    int e = errno;
    if (r == 0) fcntl(fd, F_SETLEASE, F_UNLCK);
    sigaction(SIGIO, &was, nullptr);
    if (r == 0) return 0;
    if (e == EAGAIN) return 1;
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    return proc_writers(st.st_dev, st.st_ino);
}

void set_owner_mode(const char* path, const struct stat& like) {
    chmod(path, like.st_mode & 07777);
    if (chown(path, like.st_uid, like.st_gid) != 0) {
        // Not allowed to give it away: keep at least the group where we may.
        if (chown(path, uid_t(-1), like.st_gid) != 0) {
        }
        chmod(path, like.st_mode & 07777);
    }
}

const char* const OLD_NAME = "KESTREL$.OLD";
// Beside KESTREL$.OLD: which file it links and how much of it the run that
// replaced it had read, so that only what came in after that is taken back.
const char* const OLD_NOTE_NAME = "KESTREL$.OLN";

// Writes the note for the file `st` names, `read_size` bytes read.
bool write_old_note(const std::string& path, const struct stat& st, uint64_t read_size) {
    char text[96];
    int n = std::snprintf(text, sizeof text, "%llu %llu %llu\n", (unsigned long long)st.st_dev,
                          (unsigned long long)st.st_ino, (unsigned long long)read_size);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = fd_write_all(fd, std::string_view(text, size_t(n)));
    if (close(fd) != 0) ok = false;
    return ok;
}

// Removes a name, keeping the name cache of its directory in step.
void unlink_noted(const std::string& host) {
    dos_dir_change c = dos_change_begin(host);
    if (unlink(host.c_str()) == 0) dos_change_end(c, host, false);
}

int replace_impl(const std::string& htmp, const std::string& real, const dos_file_id* seen, std::string* late,
                 bool* changed, dos_file_id* put, dos_old_file* old, uint64_t read_size = 0) {
    struct stat st_old;
    bool existed = stat(real.c_str(), &st_old) == 0;
    if (existed && !S_ISREG(st_old.st_mode)) {
        fail_with(S_ISDIR(st_old.st_mode) ? EISDIR : EACCES);
        if (!S_ISDIR(st_old.st_mode)) reason = "not a regular file";
        return -1;
    }

    // The new file is written where the old one lies, so that the rename
    // is one step on one file system.
    std::string moving = htmp;
    std::string made;
    if (parent_of(real) != parent_of(htmp)) {
        std::string pattern = parent_of(real) + "/.KESTREL$XXXXXX";
        std::string buf = pattern;
        int out = mkstemp(buf.data());
        if (out < 0) return fail_with(errno);
        made = buf;
        int in = open(htmp.c_str(), O_RDONLY | O_CLOEXEC);
        bool ok = in >= 0;
        char chunk[1 << 16];
        while (ok) {
            ssize_t n = fd_read(in, chunk, sizeof chunk);
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            ok = fd_write_all(out, std::string_view(chunk, size_t(n)));
        }
        int e = errno;
        if (in >= 0) close(in);
        if (ok && fsync(out) != 0) ok = false, e = errno;
        close(out);
        if (!ok) {
            unlink(made.c_str());
            return fail_with(e ? e : EIO);
        }
        moving = made;
    }
    if (existed) {
        set_owner_mode(moving.c_str(), st_old);
    } else {
        // A new file belongs to the board: the directory's owner and group,
        // and the mode a board's files have (0664 less the umask).
        mode_t mask = umask(0);
        umask(mask);
        struct stat dir;
        if (stat(parent_of(real).c_str(), &dir) == 0 && chown(moving.c_str(), dir.st_uid, dir.st_gid) != 0) {
            if (chown(moving.c_str(), uid_t(-1), dir.st_gid) != 0) {
            }
        }
        chmod(moving.c_str(), 0664 & ~mask);
    }
    if (put) {
        struct stat st;
        *put = stat(moving.c_str(), &st) == 0 ? id_of(st) : dos_file_id{};
    }
    // The old file stays open through the rename, so that what another
    // writer put into it at the last moment can still be read; a link
    // keeps it reachable should this process be killed before then.
    int old_fd = existed && (old || (seen && late && changed)) ? open(real.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    std::string link_path;
    if (old && old_fd >= 0) {
        // Without the link the file replaced would be reachable by nothing
        // should this process be killed before its late lines are taken:
        // then nothing is replaced.  (A link left by a killed run is merged
        // and removed before any write begins.)
        link_path = parent_of(real) + "/" + OLD_NAME;
        std::string note = parent_of(real) + "/" + OLD_NOTE_NAME;
        int e = 0;
        if (!write_old_note(note, st_old, read_size)) e = errno ? errno : EIO;
        // Noted in the name cache, which a large directory would otherwise
        // have to be read again for.
        dos_dir_change cl = dos_change_begin(link_path);
        if (!e && link(real.c_str(), link_path.c_str()) != 0) e = errno;
        if (e) {
            unlink(note.c_str());
            close(old_fd);
            if (!made.empty()) unlink(made.c_str());
            fail_with(e);
            reason = std::string("the file replaced cannot be kept as ") + OLD_NAME + ": " + std::strerror(e);
            return -1;
        }
        dos_change_end(cl, link_path, true);
    }
    if (before_replace) before_replace();
    dos_dir_change c = dos_change_begin(real);
    dos_dir_change ct = dos_change_begin(htmp);
    if (rename(moving.c_str(), real.c_str()) != 0) {
        int e = errno;
        if (old_fd >= 0) close(old_fd);
        if (!link_path.empty()) {
            unlink_noted(link_path);
            unlink((parent_of(real) + "/" + OLD_NOTE_NAME).c_str());
        }
        if (!made.empty()) unlink(made.c_str());
        return fail_with(e);
    }
    if (old) {
        old->fd = old_fd;
        old->link = link_path;
    } else if (old_fd >= 0) {
        struct stat after;
        if (fstat(old_fd, &after) == 0 && !(id_of(after) == *seen)) {
            *changed = true;
            read_after(old_fd, std::string(), late);
        }
        close(old_fd);
    }
    sync_dir(parent_of(real));
    dos_change_end(c, real, true);
    if (!made.empty()) {
        unlink(htmp.c_str());
        dos_change_end(ct, htmp, false);
    } else {
        dos_change_end(ct, htmp, false);
    }
    dos_errno = 0;
    return 0;
}

}  // namespace

int dos_replace_keeping(const std::string& tmp, const std::string& target, const dos_file_id* seen,
                        std::string* late, bool* changed) {
    if (changed) *changed = false;
    if (dos_fault_take(DOS_FAULT_RENAME)) return -1;
    std::string htmp, htarget;
    if (!dos_to_host(tmp, htmp, true)) return -1;
    if (!dos_to_host(target, htarget, false)) return -1;
    return replace_impl(htmp, final_target(htarget), seen, late, changed, nullptr, nullptr);
}

bool dos_resolve_target(const std::string& dospath, dos_target* t, const target_siblings& siblings) {
    *t = dos_target{};
    t->dos = dospath;
    size_t slash = dospath.find_last_of('\\');
    if (slash == std::string::npos || slash + 1 == dospath.size()) {
        dos_errno = DOSERR_PATH_NOT_FOUND;
        return false;
    }
    std::string dir = dospath.substr(0, slash + 1);
    if (dir.size() > 3) dir.pop_back();
    if (!dos_to_host(dir, t->dir_host, true)) return false;
    t->host = final_target(dos_host_entry(t->dir_host, dospath.substr(slash + 1)));
    t->tmp_host = dos_host_entry(t->dir_host, siblings.tmp);
    t->bak_host = dos_host_entry(t->dir_host, siblings.bak);
    return true;
}

area_lock_result dos_lock_target(const dos_target& t, int wait_ms, area_lock* lock, const area_lock_waiting& waiting,
                                 std::string* why) {
    return area_lock_take(t.dir_host, wait_ms, lock, waiting, why);
}

bool dos_tmp_exists(const dos_target& t) {
    struct stat st;
    return lstat(t.tmp_host.c_str(), &st) == 0;
}

dos_file* dos_tmp_open(const dos_target& t) { return dos_fopen_host(t.tmp_host, "wb"); }
int dos_tmp_remove(const dos_target& t) { return dos_remove_host(t.tmp_host); }
int dos_tmp_cleanup_slot(const dos_target& t) { return proc_cleanup_add_host(t.tmp_host); }

void dos_tmp_take_owner_mode(const dos_target& t) {
    struct stat st;
    if (stat(t.host.c_str(), &st) == 0) set_owner_mode(t.tmp_host.c_str(), st);
}

int dos_tmp_to_backup(const dos_target& t) { return dos_replace_host_unsynced(t.tmp_host, t.bak_host); }

dos_file_id dos_target_identity(const dos_target& t) {
    // Opened, not only looked at: a network file system's client asks the
    // server afresh at an open, where it may answer a stat from its cache.
    struct stat st;
    if (t.host.empty()) return dos_file_id{};
    int fd = open(t.host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    bool ok = fd >= 0 ? fstat(fd, &st) == 0 : stat(t.host.c_str(), &st) == 0;
    if (fd >= 0) close(fd);
    return ok ? id_of(st) : dos_file_id{};
}

namespace {
int open_target(const dos_target& t, struct stat* st) {
    int fd = open(t.host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            dos_errno = DOSERR_FILE_NOT_FOUND;
            reason = std::strerror(ENOENT);
            return -1;
        }
        fail_with(errno);
        return -1;
    }
    if (fstat(fd, st) != 0 || S_ISDIR(st->st_mode)) {
        int e = S_ISDIR(st->st_mode) ? EISDIR : errno;
        close(fd);
        fail_with(e);
        return -1;
    }
    return fd;
}
}  // namespace

int dos_target_read(const dos_target& t, std::string& data, dos_file_id* id) {
    data.clear();
    if (id) *id = dos_file_id{};
    struct stat st;
    int fd = open_target(t, &st);
    if (fd < 0) return -1;
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        data.reserve(size_t(st.st_size));
        proc_large_buffer(data.data(), data.capacity());
    }
    int r = read_after(fd, std::string(), &data);
    close(fd);
    if (r < 0) {
        data.clear();
        return -1;
    }
    if (id) *id = id_of(st);
    dos_errno = 0;
    return 0;
}

int dos_target_read_after(const dos_target& t, const std::string& prefix, std::string& tail, dos_file_id* id) {
    struct stat st;
    int fd = open_target(t, &st);
    if (fd < 0) return -1;
    int r = read_after(fd, prefix, &tail);
    // The identity that goes with what was read: taken after the read, so
    // that bytes written meanwhile show as a change at the next look.
    struct stat after;
    if (fstat(fd, &after) == 0) st = after;
    close(fd);
    if (r == 1 && id) {
        *id = id_of(st);
        // Written to while it was read: the size tells what was read.
        if (uint64_t(st.st_size) != prefix.size() + tail.size()) id->size = int64_t(prefix.size() + tail.size());
    }
    return r;
}

int dos_target_read_range(const dos_target& t, uint64_t offset, size_t max, std::string& data, dos_file_id* id) {
    data.clear();
    if (id) *id = dos_file_id{};
    struct stat st;
    int fd = open_target(t, &st);
    if (fd < 0) return -1;
    if (S_ISREG(st.st_mode) && uint64_t(st.st_size) > offset) {
        size_t want = std::min(max, size_t(uint64_t(st.st_size) - offset));
        if (want > data.capacity()) {
            data.reserve(want);
            proc_large_buffer(data.data(), data.capacity());
        }
    }
    char chunk[1 << 16];
    off_t at = off_t(offset);
    while (data.size() < max) {
        ssize_t n = fd_pread(fd, chunk, std::min(sizeof chunk, max - data.size()), at);
        if (n < 0) {
            int e = errno;
            close(fd);
            data.clear();
            return fail_with(e);
        }
        if (n == 0) break;
        data.append(chunk, size_t(n));
        at += n;
    }
    struct stat after;
    if (fstat(fd, &after) == 0) st = after;
    close(fd);
    if (id) *id = id_of(st);
    dos_errno = 0;
    return 0;
}

int dos_target_writers(const dos_target& t) {
    int fd = open(t.host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return 0;
    int r = writers_of(fd);
    close(fd);
    return r;
}

bool dos_target_read_only(const dos_target& t) {
    struct stat st;
    return !t.host.empty() && stat(t.host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR);
}

int dos_target_append(const dos_target& t, const std::string& text) {
    int fd = open(t.host.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return fail_with(errno);
    bool ok = fd_write_all(fd, text) && fsync(fd) == 0;
    int e = errno;
    close(fd);
    if (!ok) return fail_with(e);
    dos_errno = 0;
    return 0;
}

void dos_keep_owner_mode(const std::string& dospath, const std::string& from) {
    std::string h, f;
    struct stat st;
    if (!dos_to_host(dospath, h, true) || !dos_to_host(from, f, true) || stat(f.c_str(), &st) != 0) return;
    set_owner_mode(h.c_str(), st);
}

int dos_replace_target(const dos_target& t, dos_file_id* put, dos_old_file* old, uint64_t read_size) {
    *old = dos_old_file{};
    if (dos_fault_take(DOS_FAULT_RENAME)) return -1;
    return replace_impl(t.tmp_host, t.host, nullptr, nullptr, nullptr, put, old, read_size);
}

dos_file_id dos_old_identity(const dos_old_file& old) {
    struct stat st;
    if (old.fd < 0 || fstat(old.fd, &st) != 0) return dos_file_id{};
    return id_of(st);
}

int dos_old_writers(const dos_old_file& old) { return old.fd < 0 ? 0 : writers_of(old.fd); }

int dos_old_read_after(const dos_old_file& old, const std::string& prefix, std::string& tail) {
    if (old.fd < 0) return -1;
    return read_after(old.fd, prefix, &tail);
}

void dos_old_close(dos_old_file& old, bool unlink_it) {
    if (unlink_it && !old.link.empty()) {
        unlink_noted(old.link);
        unlink((parent_of(old.link) + "/" + OLD_NOTE_NAME).c_str());
        sync_dir(parent_of(old.link));
    }
    if (old.fd >= 0) close(old.fd);
    old = dos_old_file{};
}

std::string dos_leftover_old(const dos_target& t, int64_t* read_size) {
    *read_size = -1;
    if (t.host.empty()) return std::string();
    std::string p = parent_of(t.host) + "/" + OLD_NAME;
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        // A note without its link: the run was killed before it linked.
        unlink((parent_of(t.host) + "/" + OLD_NOTE_NAME).c_str());
        return std::string();
    }
    // The note counts only when it names this very file.
    std::string note;
    int fd = open((parent_of(t.host) + "/" + OLD_NOTE_NAME).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        read_after(fd, std::string(), &note);
        close(fd);
    }
    unsigned long long dev = 0, ino = 0, size = 0;
    if (std::sscanf(note.c_str(), "%llu %llu %llu", &dev, &ino, &size) == 3 && dev == st.st_dev && ino == st.st_ino &&
        size <= (unsigned long long)st.st_size)
        *read_size = int64_t(size);
    return p;
}

int dos_leftover_writers(const std::string& old_link) {
    dos_target t;
    t.host = old_link;
    return dos_target_writers(t);
}

void dos_remove_leftover(const std::string& old_link) {
    unlink_noted(old_link);
    unlink((parent_of(old_link) + "/" + OLD_NOTE_NAME).c_str());
    sync_dir(parent_of(old_link));
}

int dos_read_host(const std::string& host, std::string& data) {
    data.clear();
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail_with(errno);
    int r = read_after(fd, std::string(), &data);
    close(fd);
    return r < 0 ? -1 : 0;
}

int dos_mkdir_private(const std::string& path) {
    std::string host;
    if (!dos_to_host(path, host, false)) return -1;
    dos_dir_change c = dos_change_begin(host);
    if (mkdir(host.c_str(), 0700) != 0) {
        if (errno == EEXIST) {
            dos_errno = DOSERR_FILE_EXISTS;
            return -1;
        }
        return fail_with(errno);
    }
    dos_change_end(c, host, true);
    dos_errno = 0;
    return 0;
}

namespace {

// Removes what lies below the directory open as `dfd`.
bool empty_directory(int dfd) {
    DIR* d = fdopendir(dfd);
    if (!d) {
        close(dfd);
        return false;
    }
    bool ok = true;
    while (struct dirent* e = readdir(d)) {
        const char* n = e->d_name;
        if (!std::strcmp(n, ".") || !std::strcmp(n, "..")) continue;
        struct stat st;
        if (fstatat(dirfd(d), n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            int sub = openat(dirfd(d), n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0 || !empty_directory(sub)) ok = false;
            if (unlinkat(dirfd(d), n, AT_REMOVEDIR) != 0) ok = false;
        } else if (unlinkat(dirfd(d), n, 0) != 0) {
            ok = false;
        }
    }
    closedir(d);
    return ok;
}

}  // namespace

int dos_remove_tree(const std::string& path) {
    std::string host;
    if (!dos_to_host(path, host, true)) return -1;
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) return fail_with(errno);
    if (!S_ISDIR(st.st_mode)) return fail_with(ENOTDIR);
    int dfd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0) return fail_with(errno);
    bool ok = empty_directory(dfd);
    dos_dir_change c = dos_change_begin(host);
    if (rmdir(host.c_str()) != 0) return fail_with(errno);
    dos_change_end(c, host, false);
    if (!ok) return fail_with(EIO);
    dos_errno = 0;
    return 0;
}
