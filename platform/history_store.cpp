// The history directory on the host.
#include "platform/history_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fd_io.h"

namespace {

// Call this before anything else can change errno, because the message is built from it. `reason`
// may be null. It returns false so that callers can return its result directly.
bool fail(std::string* reason, const std::string& what) {
    if (reason) *reason = what + ": " + std::strerror(errno);
    return false;
}

bool make_private_dir(const std::string& path, std::string* reason) {
    if (mkdir(path.c_str(), 0700) == 0) return true;
    struct stat st;
    // lstat, not stat: a link standing at this name is refused even if it leads to a directory.
    if (errno == EEXIST && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    // errno is still EEXIST here only when lstat worked and found something that is no directory,
    // so the reason is made to say that.
    if (errno == EEXIST) errno = ENOTDIR;
    return fail(reason, path);
}

bool is_run_id(const char* n) {
    // YYYYMMDD-HHMMSS-PID
    size_t len = std::strlen(n);
    // 8 digits, a dash, 6 digits, a dash and at least one digit make 17, as in 20240131-235959-7.
    if (len < 17) return false;
    for (size_t i = 0; i < len; ++i) {
        bool dash = i == 8 || i == 15;
        if (dash ? n[i] != '-' : !(n[i] >= '0' && n[i] <= '9')) return false;
    }
    return true;
}

}  // namespace

std::string history_run_dir(const std::string& home, const std::string& id) {
    std::string h = home;
    if (!h.empty() && h.back() != '/') h += '/';
    return h + "HISTORY/" + id;
}

bool history_make_run_dir(const std::string& home, const std::string& id, std::string* reason) {
    std::string h = home;
    if (!h.empty() && h.back() != '/') h += '/';
    // HISTORY comes first because mkdir makes one level only; && stops at the first failure, so
    // `reason` names the directory that failed.
    return make_private_dir(h + "HISTORY", reason) && make_private_dir(history_run_dir(home, id), reason);
}

bool history_append(const std::string& path, std::string_view text, unsigned mode, std::string* reason) {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode & 0666);
    if (fd < 0) return fail(reason, path);
    bool ok = fd_write_all(fd, text);
    // Noted before the close, which could change errno.
    if (!ok) fail(reason, path);
    close(fd);
    return ok;
}

bool history_put(const std::string& path, std::string_view text, unsigned mode, std::string* reason) {
    // A new file of the run's own: the record names it only once it is
    // whole, so it needs no temporary name.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 0666);
    if (fd < 0) return fail(reason, path);
    // The umask may have narrowed the mode at the open (0664 under 022 becomes 0644); this sets
    // the bits asked for.
    fchmod(fd, mode & 0666);
    bool ok = fd_write_all(fd, text);
    // Some file systems report a late write error only at the close, so it counts as a failed
    // write.
    if (close(fd) != 0) ok = false;
    if (ok) return true;
    fail(reason, path);
    // O_EXCL means this call made the file, so removing it loses nothing older, and a later try
    // does not find half a file in its way.
    unlink(path.c_str());
    return false;
}

bool history_read(const std::string& path, std::string& text) {
    text.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    bool ok = fd_read_rest(fd, text);
    close(fd);
    return ok;
}

std::vector<std::string> history_run_ids(const std::string& home) {
    std::vector<std::string> out;
    std::string h = home;
    if (!h.empty() && h.back() != '/') h += '/';
    DIR* d = opendir((h + "HISTORY").c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        if (!is_run_id(e->d_name)) continue;
        struct stat st;
        if (lstat((h + "HISTORY/" + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) out.push_back(e->d_name);
    }
    closedir(d);
    // In the order of their start, then of their process.
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
        // The first 15 characters have a fixed width, so text order is time order. The process
        // number starts at 16 and varies in length, so it is compared as a number: 999 comes
        // before 1000.
        int c = a.compare(0, 15, b, 0, 15);
        if (c != 0) return c < 0;
        return std::strtoul(a.c_str() + 16, nullptr, 10) < std::strtoul(b.c_str() + 16, nullptr, 10);
    });
    return out;
}

bool history_remove_run(const std::string& home, const std::string& id) {
    // The form allows digits and two dashes only, so no slash or ".." can lead the removal out of
    // HISTORY/.
    if (!is_run_id(id.c_str())) return false;
    std::string dir = history_run_dir(home, id);
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    bool ok = true;
    while (dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        // unlink takes away a link itself, not what it points to, and fails on a subdirectory. One
        // failure does not stop the rest from being removed.
        if (unlink((dir + "/" + e->d_name).c_str()) != 0) ok = false;
    }
    closedir(d);
    return rmdir(dir.c_str()) == 0 && ok;
}

bool history_is_run_id(const std::string& name) { return is_run_id(name.c_str()); }

unsigned history_mode_of(const std::string& host_path) {
    struct stat st;
    if (stat(host_path.c_str(), &st) != 0) return 0600;
    return unsigned(st.st_mode) & 0666;
}

std::string history_user_name() {
    // The effective user counts; one without a password entry is given as its number.
    if (passwd* p = getpwuid(geteuid())) return p->pw_name;
    return std::to_string(geteuid());
}
