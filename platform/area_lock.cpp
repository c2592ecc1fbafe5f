// An area's lock: the directory's flock, then FILES.LCK's.
#include "platform/area_lock.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <thread>
#include <unistd.h>

#include "platform/dosfs.h"
#include "platform/process.h"

namespace {

using steady = std::chrono::steady_clock;

// File systems whose clients share the files with other machines.
bool network_fs(long type) {
    switch ((unsigned long)type) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE (sshfs and the like)
    case 0x00C36400:  // Ceph
    case 0x01021997:  // 9P
    case 0x5346414F:  // AFS
    case 0x6B414653:  // kAFS
    case 0x73757245:  // Coda
    case 0x564C:      // NCP
    case 0x0BD00BD0:  // Lustre
    case 0x7461636F:  // OCFS2
    case 0x01161970:  // GFS2
        return true;
    default:
        return false;
    }
}

// The entry `name` in `dir` in any case of its letters ("" when none).
std::string entry_in(const std::string& dir, const char* name) {
    std::string exact = dir + "/" + name;
    struct stat st;
    if (lstat(exact.c_str(), &st) == 0) return exact;
    DIR* d = opendir(dir.c_str());
    if (!d) return std::string();
    std::string found;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name) == 0) {
            found = dir + "/" + e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

std::string error_text(int e) { return std::strerror(e); }

// Opens FILES.LCK for writing, made with FILES.BBS's group and mode (and
// the group's write bit; its owner too when this process may give it).
int open_lock_file(const std::string& dir, std::string* why) {
    std::string path = area_lock_path(dir);
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int fd = open(path.c_str(), flags);
    if (fd < 0 && errno == ENOENT) {
        struct stat like;
        std::string bbs = entry_in(dir, "FILES.BBS");
        bool have = !bbs.empty() && stat(bbs.c_str(), &like) == 0 && S_ISREG(like.st_mode);
        if (!have && stat(dir.c_str(), &like) != 0) return -1;
        mode_t mode = have ? (like.st_mode & 0666) | S_IWGRP | S_IWUSR | S_IRUSR : 0664;
        fd = open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
        if (fd >= 0) {
            // The group (and the owner, for root) of the list it guards;
            // a group this process is not in leaves the file its own.
            if (fchown(fd, geteuid() == 0 ? like.st_uid : uid_t(-1), like.st_gid) != 0) errno = 0;
            fchmod(fd, mode);
        } else if (errno == EEXIST) {
            fd = open(path.c_str(), flags);
        }
    }
    if (fd < 0) {
        *why = path + ": " + error_text(errno);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        *why = path + ": not a regular file";
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

struct flock whole_file_write_lock() {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    return fl;
}

// One try at the lock on FILES.LCK: 0 taken, 1 held by another, -1 an error.
int try_record_lock(int fd) {
    struct flock fl = whole_file_write_lock();
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
    if (errno == EINVAL) {
        // A kernel without locks of open file descriptions.
        fl = whole_file_write_lock();
        if (fcntl(fd, F_SETLK, &fl) == 0) return 0;
    }
    return errno == EAGAIN || errno == EACCES || errno == EINTR ? 1 : -1;
}

std::string holder_line(const std::string& program) {
    std::string host = proc_host_name();
    std::string prog;
    for (char c : program)
        if (c > ' ' && c < 0x7F) prog += c;
    if (prog.empty()) prog = "?";
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
    return host + " " + std::to_string(getpid()) + " " + prog + " " + when + "\n";
}

// A holder line as a waiting program says it.  The file is anyone's to
// write: only a line of the holder form is believed.
std::string holder_of_line(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    if (line.size() > 300) return "another program";
    char host[301], pid[301], prog[301], date[301], time[301];
    if (std::sscanf(line.c_str(), "%300s %300s %300s %300s %300s", host, pid, prog, date, time) != 5)
        return "another program";
    for (const char* f : {host, pid, prog, date, time})
        for (const char* c = f; *c; ++c)
            if (*c <= ' ' || *c >= 0x7F) return "another program";
    int y, mo, d, h, mi, s;
    if (std::strspn(pid, "0123456789") != std::strlen(pid) || std::sscanf(date, "%4d-%2d-%2d", &y, &mo, &d) != 3 ||
        std::sscanf(time, "%2d:%2d:%2d", &h, &mi, &s) != 3)
        return "another program";
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char today[16];
    std::strftime(today, sizeof today, "%Y-%m-%d", &tm);
    std::string since = std::strcmp(today, date) == 0 ? std::string(time) : std::string(date) + " " + time;
    return std::string(host) + " " + pid + " " + prog + " since " + since;
}

void nap(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

std::string area_lock_path(const std::string& dir) {
    std::string found = entry_in(dir, AREA_LOCK_NAME);
    return found.empty() ? dir + "/" + AREA_LOCK_NAME : found;
}

bool area_lock_usable(const std::string& dir, std::string* why) {
    // What open_lock_file asks of it: made where it is missing, else opened
    // for reading and writing without following a link.
    std::string path = area_lock_path(dir);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            *why = error_text(errno);
            return false;
        }
        if (faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return true;
        *why = "it cannot be made: " + error_text(errno);
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        *why = "a symbolic link";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = "not a regular file";
        return false;
    }
    if (faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0) return true;
    *why = error_text(errno);
    return false;
}

std::string area_lock_holder(const std::string& dir) {
    int fd = open(area_lock_path(dir).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return "another program";
    char buf[512];
    ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    close(fd);
    return holder_of_line(n > 0 ? std::string(buf, size_t(n)) : std::string());
}

area_lock_result area_lock_take(const std::string& dir, int wait_ms, area_lock* l, const area_lock_waiting& waiting,
                                std::string* why) {
    area_lock_release(l);
    const steady::time_point start = steady::now();
    bool said = false;
    // Whether the wait has run out; the waiting program is told once.
    auto waited_out = [&] {
        long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - start).count());
        if (!said && ms >= 2000 && waiting) {
            said = true;
            waiting(area_lock_holder(dir));
        }
        return wait_ms >= 0 && ms >= wait_ms;
    };
    auto busy = [&] {
        *why = "FILES.LCK held by " + area_lock_holder(dir);
        area_lock_release(l);
        return AREA_LOCK_BUSY;
    };
    auto failed = [&](const std::string& what, int e) {
        *why = what + ": " + error_text(e);
        area_lock_release(l);
        return AREA_LOCK_FAILED;
    };

    l->dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (l->dir_fd < 0) return failed(dir, errno);
    while (flock(l->dir_fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return failed(dir, errno);
        if (waited_out()) return busy();
        nap(20);
    }

    std::string lock_why;
    int fd = open_lock_file(dir, &lock_why);
    if (fd < 0) {
        *why = lock_why;
        return AREA_LOCKED_DIR_ONLY;
    }
    l->file_fd = fd;
    struct statfs sf;
    l->local = !(fstatfs(fd, &sf) == 0 && network_fs(long(sf.f_type)));
    for (;;) {
        int r = try_record_lock(fd);
        if (r == 0) break;
        if (r < 0) return failed(area_lock_path(dir), errno);
        if (waited_out()) return busy();
        nap(20);
    }
    while (l->local && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return failed(area_lock_path(dir), errno);
        if (waited_out()) return busy();
        nap(20);
    }
    // Who holds it, for those who wait; on a network file system on the
    // server before anyone else looks.
    std::string line = holder_line(program_invocation_short_name);
    if (ftruncate(fd, 0) != 0 || pwrite(fd, line.data(), line.size(), 0) != ssize_t(line.size()) ||
        (!l->local && fdatasync(fd) != 0)) {
        int e = errno;
        if (e == EIO || e == ENOLCK) return failed(area_lock_path(dir), e);
    }
    return AREA_LOCKED;
}

bool area_lock_held(const area_lock& l, std::string* why) {
    int e = 0;
    if (dos_fault_take(DOS_FAULT_LOCK)) e = EIO;
    else if (l.file_fd >= 0 && try_record_lock(l.file_fd) != 0) e = errno == EAGAIN || errno == EACCES ? EAGAIN : errno;
    if (e == 0) return true;
    *why = "The lock on FILES.LCK was lost: " + (e == EAGAIN ? std::string("another program holds it") : error_text(e));
    return false;
}

void area_lock_release(area_lock* l) {
    if (l->file_fd >= 0) {
        if (ftruncate(l->file_fd, 0) != 0) errno = 0;  // a stale line names a holder that is gone
        close(l->file_fd);  // closing the description lets go of its locks
    }
    if (l->dir_fd >= 0) close(l->dir_fd);
    *l = area_lock{};
}
