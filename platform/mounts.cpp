// The host's mounts from mountinfo, and where their locks reach.
#include "platform/mounts.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/fd_io.h"

namespace {

// The kernel writes a blank, tab, line end and backslash of a field (and a
// comma of an option's value) as a backslash and three octal digits.
std::string unescaped(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        auto octal = [&](size_t at) { return at < s.size() && s[at] >= '0' && s[at] <= '7'; };
        if (s[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::vector<std::string_view> split(std::string_view s, char by) {
    std::vector<std::string_view> parts;
    for (size_t at = 0;;) {
        size_t end = s.find(by, at);
        parts.push_back(s.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) return parts;
        at = end + 1;
    }
}

void add_options(std::string_view field, std::vector<std::string>& options) {
    for (auto o : split(field, ','))
        if (!o.empty()) options.push_back(unescaped(o));
}

// The network file systems: another machine may share their files.  A
// mount with one of `keeps_locks_here` keeps its locks on this machine;
// one whose protocol carries no lock says why in `no_locks`.  FUSE names
// a file system "fuse." and its own name.
const char* const nfs_local[] = {"nolock", "local_lock=posix", "local_lock=all", nullptr};
const char* const smb_local[] = {"nobrl", nullptr};
struct network_fs {
    const char* type;
    const char* const* keeps_locks_here;
    const char* no_locks;
};
const network_fs network_file_systems[] = {
    {"nfs", nfs_local, nullptr},
    {"nfs4", nfs_local, nullptr},
    {"cifs", smb_local, nullptr},
    {"smb3", smb_local, nullptr},
    {"smbfs", nullptr, nullptr},
    {"fuse.sshfs", nullptr, "SFTP has no locks"},  // FUSE then locks on this machine
    {"ceph", nullptr, nullptr},
    {"9p", nullptr, nullptr},
    {"afs", nullptr, nullptr},
};

bool has_option(const mount_info& m, std::string_view option) {
    for (auto& o : m.options)
        if (o == option) return true;
    return false;
}

}  // namespace

// Fields: id, parent id, device, root, mount point, the mount's options,
// optional fields ("shared:1"), "-", type, source, the file system's options.
bool parse_mountinfo_line(std::string_view line, mount_info& m) {
    std::vector<std::string_view> f = split(line, ' ');
    size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    if (dash + 1 >= f.size() || f[dash + 1].empty() || f[4].empty()) return false;
    m = {};
    m.mount_point = unescaped(f[4]);
    m.type = unescaped(f[dash + 1]);
    if (dash + 2 < f.size()) m.source = unescaped(f[dash + 2]);
    add_options(f[5], m.options);
    if (dash + 3 < f.size()) add_options(f[dash + 3], m.options);
    return true;
}

bool read_mounts(const std::string& path, std::vector<mount_info>& mounts, std::string* reason) {
    mounts.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string text;
    if (fd < 0 || !fd_read_rest(fd, text)) {
        if (reason) *reason = std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    close(fd);
    mount_info m;
    for (auto line : split(text, '\n'))
        if (parse_mountinfo_line(line, m)) mounts.push_back(std::move(m));
    return true;
}

const mount_info* mount_of(const std::vector<mount_info>& mounts, const std::string& real_path) {
    const mount_info* best = nullptr;
    size_t best_length = 0;
    for (auto& m : mounts) {
        std::string_view point = m.mount_point;
        while (point.size() > 1 && point.back() == '/') point.remove_suffix(1);
        bool holds = point == "/" ? real_path.starts_with('/')
                                  : real_path.starts_with(point) &&
                                        (real_path.size() == point.size() || real_path[point.size()] == '/');
        if (holds && (!best || point.size() >= best_length)) {
            best = &m;
            best_length = point.size();
        }
    }
    return best;
}

mount_locks locks_of(const mount_info& m) {
    for (auto& fs : network_file_systems) {
        if (m.type != fs.type) continue;
        if (fs.no_locks) return {lock_reach::this_machine, fs.no_locks};
        for (auto o = fs.keeps_locks_here; o && *o; ++o)
            if (has_option(m, *o)) return {lock_reach::this_machine, *o};
        return {lock_reach::server, ""};
    }
    return {lock_reach::local, ""};
}

const char* lock_reach_name(lock_reach reach) {
    switch (reach) {
    case lock_reach::local: return "local";
    case lock_reach::server: return "server";
    case lock_reach::this_machine: return "this machine only";
    }
    return "local";
}
