// Directories of Kestrel's own outside the board.
#include "platform/owncopy.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fd_io.h"

// Replaces a directory with a fresh copy of a tree, and answers small questions about host paths
// and the environment. host_lay_own_copy first decides whether the target may be cleared, then
// makes it, marks it and walks the source. The walk's callback gets its two roots from file-level
// strings and leaves its error in a third, so these are set before each walk and two copies must
// not overlap.
const char* const own_copy_marker = ".kestrel-demo-board";

namespace {

std::string reason(const std::string& path, int err) { return path + ": " + std::strerror(err); }

// Makes `path` and any missing parent (mode 0700, as the cache wants them).
bool make_dirs(const std::string& path, std::string* why) {
    // Stops at each slash and at the end: "/a/b" makes "/a", then "/a/b". Starting at 1 skips the
    // root's slash.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *why = reason(part, errno);
            return false;
        }
    }
    return true;
}

// Copies a plain file's bytes to a new file of that mode (the owner may
// always write it: the copy is the user's to change).
bool copy_file(const std::string& from, const std::string& to, mode_t mode, std::string* why) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (in < 0) {
        *why = reason(from, errno);
        return false;
    }
    // O_EXCL makes a name already present an error, never an overwrite. A source of mode 0444 is
    // created as 0644, less the umask.
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, (mode & 0777) | S_IWUSR | S_IRUSR);
    if (out < 0) {
        *why = reason(to, errno);
        close(in);
        return false;
    }
    char buf[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = fd_read(in, buf, sizeof buf);
        if (n <= 0) {
            if (n < 0) *why = reason(from, errno), ok = false;
            break;
        }
        if (!fd_write_all(out, std::string_view(buf, size_t(n)))) {
            *why = reason(to, errno);
            ok = false;
            break;
        }
    }
    close(in);
    // Some file systems report a failed write only at close. An earlier error keeps its own
    // reason.
    if (close(out) != 0 && ok) {
        *why = reason(to, errno);
        ok = false;
    }
    return ok;
}

// nftw has no room for a context: one copy runs at a time.
std::string copy_from, copy_to, copy_why;

int copy_entry(const char* path, const struct stat* st, int type, struct FTW*) {
    // With "/a/demo" copied to "/c/own", "/a/demo/x/y" becomes "/c/own/x/y"; the root itself gives
    // copy_to, which already exists.
    std::string target = copy_to + (path + copy_from.size());
    if (type == FTW_D) {
        // Owner rights are added so that a read-only source directory can still receive its files.
        if (target != copy_to && mkdir(target.c_str(), (st->st_mode & 0777) | S_IRWXU) != 0) {
            copy_why = reason(target, errno);
            return 1;
        }
        return 0;
    }
    if (type != FTW_F || !S_ISREG(st->st_mode)) return 0;  // links, pipes, devices: passed by
    return copy_file(path, target, st->st_mode, &copy_why) ? 0 : 1;
}

// FTW_DP means the directory's contents were visited first, so rmdir can succeed. A nonzero return
// stops the walk.
int remove_entry(const char* path, const struct stat*, int type, struct FTW*) {
    int r = type == FTW_DP ? rmdir(path) : unlink(path);
    return r == 0 || errno == ENOENT ? 0 : 1;
}

}  // namespace

std::string host_cache_dir() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.cache";
    return std::string();
}

bool host_is_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool host_lay_own_copy(const std::string& from, const std::string& to, const std::string extra[], int n_extra,
                       std::string* why) {
    struct stat st, mark;
    if (lstat(to.c_str(), &st) == 0) {
        // lstat keeps a link to a marked directory from counting as ours. For an unmarked
        // directory the rmdir below is also the test for emptiness, as it fails on a full one.
        bool ours = S_ISDIR(st.st_mode) && lstat((to + "/" + own_copy_marker).c_str(), &mark) == 0 && S_ISREG(mark.st_mode);
        if (ours) {
            // Depth first, never through a link, never onto another file system.
            if (nftw(to.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT) != 0 || lstat(to.c_str(), &st) == 0) {
                *why = reason(to, errno ? errno : ENOTEMPTY) + " (the old copy could not be removed)";
                return false;
            }
        } else if (!S_ISDIR(st.st_mode) || rmdir(to.c_str()) != 0) {
            *why = to + " is not a directory Kestrel made (it has no " + own_copy_marker + "); it was left as it is";
            return false;
        }
    }
    if (!make_dirs(to, why)) return false;
    chmod(to.c_str(), 0700);
    // Marked before copying, so a copy that breaks off halfway can be cleared by the next call. A
    // source with this name at its top fails on O_EXCL.
    int fd = open((to + "/" + own_copy_marker).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *why = reason(to + "/" + own_copy_marker, errno);
        return false;
    }
    close(fd);
    copy_from = from;
    copy_to = to;
    copy_why.clear();
    // Without FTW_DEPTH a directory is reported before its contents, so each target's parent
    // exists.
    if (nftw(from.c_str(), copy_entry, 16, FTW_PHYS) != 0) {
        *why = copy_why.empty() ? reason(from, errno) : copy_why;
        return false;
    }
    for (int i = 0; i < n_extra; ++i) {
        // With no slash, npos + 1 wraps to 0 and the whole name is kept.
        std::string name = extra[i].substr(extra[i].find_last_of('/') + 1);
        if (lstat((to + "/" + name).c_str(), &st) == 0) continue;  // the tree brought its own
        if (stat(extra[i].c_str(), &st) != 0 || !copy_file(extra[i], to + "/" + name, st.st_mode, why)) {
            if (why->empty()) *why = reason(extra[i], errno);
            return false;
        }
    }
    return true;
}

void host_set_env(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

bool host_chdir(const std::string& path) { return chdir(path.c_str()) == 0; }
