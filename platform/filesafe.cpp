// Identity, whole reads, directory locks and replacement in one step.
#include "platform/filesafe.h"

#include <cerrno>
#include <dirent.h>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/dosfile.h"
#include "platform/dosfs.h"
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

bool write_all(int fd, const char* p, size_t n) {
    while (n) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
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
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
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
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        data.reserve(size_t(st.st_size));
        proc_large_buffer(data.data(), data.capacity());
    }
    char buf[1 << 16];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            close(fd);
            data.clear();
            return fail_with(e);
        }
        if (n == 0) break;
        data.append(buf, size_t(n));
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

int dos_replace_keeping(const std::string& tmp, const std::string& target, const dos_file_id* seen,
                        std::string* late, bool* changed) {
    if (changed) *changed = false;
    if (dos_fault_take(DOS_FAULT_RENAME)) return -1;
    std::string htmp, htarget;
    if (!dos_to_host(tmp, htmp, true)) return -1;
    if (!dos_to_host(target, htarget, false)) return -1;
    std::string real = final_target(htarget);
    struct stat old;
    bool existed = stat(real.c_str(), &old) == 0;
    if (existed && !S_ISREG(old.st_mode)) return fail_with(EISDIR);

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
            ssize_t n = read(in, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            ok = write_all(out, chunk, size_t(n));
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
        chmod(moving.c_str(), old.st_mode & 07777);
        if (chown(moving.c_str(), old.st_uid, old.st_gid) != 0) {
            // Not allowed to give it away: keep at least the group where we may.
            if (chown(moving.c_str(), uid_t(-1), old.st_gid) != 0) {
            }
        }
    } else {
        // A new file gets the usual mode for new files.
        mode_t mask = umask(0);
        umask(mask);
        chmod(moving.c_str(), 0666 & ~mask);
    }
    // The old file stays open through the rename, so that what another
    // writer put into it at the last moment can still be read.
    int old_fd = existed && seen && late && changed ? open(real.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (before_replace) before_replace();
    dos_dir_change c = dos_change_begin(real);
    dos_dir_change ct = dos_change_begin(htmp);
    if (rename(moving.c_str(), real.c_str()) != 0) {
        int e = errno;
        if (old_fd >= 0) close(old_fd);
        if (!made.empty()) unlink(made.c_str());
        return fail_with(e);
    }
    if (old_fd >= 0) {
        struct stat after;
        if (fstat(old_fd, &after) == 0 && !(id_of(after) == *seen)) {
            *changed = true;
            late->clear();
            char chunk[1 << 16];
            off_t at = 0;
            for (;;) {
                ssize_t n = pread(old_fd, chunk, sizeof chunk, at);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                late->append(chunk, size_t(n));
                at += n;
            }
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
