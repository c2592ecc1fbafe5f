// Files named by host paths on a command line.
#include "platform/hostfile.h"
#include "platform/process.h"
#include "platform/fd_io.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <csignal>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

std::string host_absolute(const std::string& path) {
    // An empty path stays empty, because host_output_open takes that as standard output.
    if (path.empty() || path[0] == '/') return path;
    char buf[4096];
    if (!getcwd(buf, sizeof buf)) return path;
    return std::string(buf) + "/" + path;
}

std::string host_real_path(const std::string& path) {
    char real[PATH_MAX];
    if (realpath(path.c_str(), real)) return real;
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

bool host_file_time(const std::string& path, int64_t* mtime_ns, std::string* reason) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (reason) *reason = std::strerror(errno);
        return false;
    }
    *mtime_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

bool host_make_dir(const std::string& path, std::string* reason) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        // stat succeeded, so errno holds nothing useful and the reason is given outright.
        if (reason) *reason = std::strerror(ENOTDIR);
        return false;
    }
    // Makes the last level only; the parent must exist. The umask narrows the 0777.
    if (mkdir(path.c_str(), 0777) == 0) return true;
    if (reason) *reason = std::strerror(errno);
    return false;
}

namespace {
// Temporary files "<target>.tmp<pid>" of processes that are gone.
void remove_dead_temps(const std::string& target) {
    // "out/page.htm" is split into the directory "out" and the prefix "page.htm.tmp"; a bare name
    // is looked for in ".", and "/page.htm" in "/".
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    std::string prefix = (slash == std::string::npos ? target : target.substr(slash + 1)) + ".tmp";
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        std::string digits = name.substr(prefix.size());
        // Nine digits at most, so that the number fits a pid_t.
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
        pid_t pid = pid_t(std::atol(digits.c_str()));
        // Signal 0 sends nothing and only asks whether the process exists. Only ESRCH means it is
        // gone; EPERM means it lives under another user, and its file must stay. The test for pid
        // > 0 matters because kill takes 0 as the caller's whole process group.
        if (pid > 0 && pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH) unlinkat(dirfd(d), name.c_str(), 0);
    }
    closedir(d);
}
}  // namespace

bool host_output_open(host_output& out, const std::string& path) {
    // The reset forgets any descriptor held before, so close an output before opening it again.
    out = host_output{};
    out.target = path;
    if (path.empty()) {
        out.fd = STDOUT_FILENO;
        out.direct = true;
        return true;
    }
    struct stat st;
    // A target that does not exist fails the stat and goes the way of the temporary file, as a
    // plain file does.
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        out.direct = true;
        out.fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    } else {
        // A name of this process's own beside the target, so that the
        // rename stays on one file system; removed should a signal end the
        // program, and one a killed run left is removed here.
        remove_dead_temps(path);
        proc_install_signal_handlers();
        out.temp = path + ".tmp" + std::to_string(getpid());
        // Registered before the file is made, so that no signal can fall between the two and leave
        // a file nobody knows of.
        out.cleanup_slot = proc_cleanup_add_host(out.temp);
        out.fd = open(out.temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }
    if (out.fd < 0) {
        out.reason = std::strerror(errno);
        return false;
    }
    return true;
}

namespace {
// Writes all of `text` unless an earlier write failed; a failure is noted.
void write_all_noting(int fd, std::string_view text, bool& failed, std::string& reason) {
    // Once a write has failed nothing more is written, so later text cannot follow a gap, and the
    // first reason is kept.
    if (failed || fd_write_all(fd, text)) return;
    failed = true;
    reason = std::strerror(errno);
}
}  // namespace

void host_output_write(host_output& out, std::string_view text) { write_all_noting(out.fd, text, out.failed, out.reason); }

bool host_output_close(host_output& out) {
    // Never opened, or closed already: a second close returns false even when the first went well.
    if (out.fd < 0) return false;
    if (out.direct) {
        // Standard output is left open, since it belongs to the whole process.
        if (out.fd != STDOUT_FILENO && close(out.fd) != 0 && !out.failed) {
            out.failed = true;
            out.reason = std::strerror(errno);
        }
        out.fd = -1;
        return !out.failed;
    }
    // The file keeps the permissions a new file gets (the umask's).
    if (close(out.fd) != 0 && !out.failed) {
        out.failed = true;
        out.reason = std::strerror(errno);
    }
    out.fd = -1;
    // The rename swaps the file in one step: a reader sees the old text or the new, never a part.
    if (!out.failed && std::rename(out.temp.c_str(), out.target.c_str()) != 0) {
        out.failed = true;
        out.reason = std::strerror(errno);
    }
    // Removed before the slot is dropped, so that a signal in between still finds the name
    // registered.
    if (out.failed) unlink(out.temp.c_str());
    proc_cleanup_drop(out.cleanup_slot);
    out.cleanup_slot = -1;
    return !out.failed;
}

namespace {
std::string dir_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
}  // namespace

bool host_spool_open(host_spool& spool, const host_output& out) {
    spool = host_spool{};
    // Only an output with a temporary file has `temp` set; a direct one leaves `dir` empty and
    // goes on to the temporary directory.
    std::string dir = out.temp.empty() ? std::string() : dir_of(out.temp);
    // O_TMPFILE makes a file without a name, which the system frees when its descriptor is closed,
    // even if the process is killed. So it needs no cleanup slot.
    if (!dir.empty()) spool.fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Also reached when the file system beside the target does not support O_TMPFILE.
    if (spool.fd < 0) {
        const char* tmp = std::getenv("TMPDIR");
        spool.fd = open(tmp && *tmp ? tmp : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    }
    if (spool.fd < 0) {
        spool.failed = true;
        spool.reason = std::strerror(errno);
        return false;
    }
    return true;
}

void host_spool_write(host_spool& spool, std::string_view text) {
    write_all_noting(spool.fd, text, spool.failed, spool.reason);
}

void host_output_append_spool(host_output& out, host_spool& spool) {
    // A spool that lacks text fails the output too, so that the close does not put an incomplete
    // file in the target's place. An earlier failure of the output keeps its own reason.
    if (spool.failed && !out.failed) {
        out.failed = true;
        out.reason = spool.reason;
    }
    if (spool.fd < 0) return;
    off_t from = 0;
    // With a failed output both copies are skipped and the spool is only closed.
    bool copied = !out.failed;
    // Copied within the kernel where both are files; read and written
    // otherwise (standard output on a pipe or a terminal).
    while (copied) {
        // The spool's own position stands at its end after the writes, so reading goes by `from`,
        // which the call moves on. The output's position is used and moved as in a write. Each
        // call may copy less than asked, so the loop runs until 0, the end of the spool.
        ssize_t n = copy_file_range(spool.fd, &from, out.fd, nullptr, size_t(1) << 30, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) break;
        if (n < 0) {
            copied = false;
            // These errors say that this pair of files cannot be copied in the kernel, and the
            // loop below takes over. Others, such as a full disk, are true failures.
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF) {
                out.failed = true;
                out.reason = std::strerror(errno);
            }
        }
    }
    if (!copied && !out.failed) {
        char buf[1 << 16];
        for (;;) {
            // Goes on at `from`, so that what the kernel copied before it gave up is not written
            // twice.
            ssize_t n = fd_pread(spool.fd, buf, sizeof buf, from);
            if (n < 0) {
                out.failed = true;
                out.reason = std::strerror(errno);
                break;
            }
            if (n == 0) break;
            host_output_write(out, std::string_view(buf, size_t(n)));
            if (out.failed) break;
            from += n;
        }
    }
    close(spool.fd);
    spool.fd = -1;
}
