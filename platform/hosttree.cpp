// The directories of a host tree that hold a board's area files.
#include "platform/hosttree.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <utility>

#include "platform/hostfile.h"

namespace {

std::string upper(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

struct walk {
    std::set<std::string> wanted;                      // upper case
    std::set<std::pair<dev_t, ino_t>> seen;            // each directory once, whatever links lead to it
    std::vector<host_tree_dir>* found;
    std::vector<std::string>* unreadable;

    void dir(const std::string& path, const std::string& name) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            unreadable->push_back(path + ": " + std::strerror(errno));
            return;
        }
        if (!seen.insert({st.st_dev, st.st_ino}).second) return;
        DIR* d = opendir(path.c_str());
        if (!d) {
            unreadable->push_back(path + ": " + std::strerror(errno));
            return;
        }
        bool holds = false;
        std::vector<std::pair<std::string, std::string>> subdirs;  // upper case, as spelled
        errno = 0;
        while (struct dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            // The entry's type from the directory itself; only a link (or a
            // file system that does not say) is looked at, so that an area of
            // many files costs no call per file.
            bool is_dir = e->d_type == DT_DIR;
            if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
                struct stat es;
                if (stat((path + "/" + n).c_str(), &es) != 0) continue;  // a broken link
                is_dir = S_ISDIR(es.st_mode);
            }
            if (is_dir) subdirs.push_back({upper(n), n});
            else if (wanted.count(upper(n))) holds = true;
        }
        bool failed = errno != 0;
        std::string reason = failed ? std::strerror(errno) : "";
        closedir(d);
        if (failed) {
            unreadable->push_back(path + ": " + reason);
            return;
        }
        if (holds) found->push_back({path, host_real_path(path), name});
        std::sort(subdirs.begin(), subdirs.end());
        for (auto& [key, spelled] : subdirs) dir(path == "/" ? "/" + spelled : path + "/" + spelled, spelled);
    }
};

}  // namespace

void host_dirs_holding(const std::string& root, const std::vector<std::string>& names,
                       std::vector<host_tree_dir>& found, std::vector<std::string>& unreadable) {
    walk w;
    for (auto& n : names) w.wanted.insert(upper(n));
    w.found = &found;
    w.unreadable = &unreadable;
    std::string start = root;
    while (start.size() > 1 && start.back() == '/') start.pop_back();
    size_t slash = start.find_last_of('/');
    w.dir(start, slash == std::string::npos ? start : start.substr(slash + 1));
}
