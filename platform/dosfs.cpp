// DOS view of the host file system: drives, path resolution, search.
#include "platform/dosfs.h"
#include "platform/dosfile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

// Maps DOS drive letters and paths onto host directories and carries out the DOS file calls there.
// A DOS path is first split into a drive and absolute components by parse_dos, then resolve walks
// these from the drive's root, matching each name without regard to case, and the host call is
// made on the resulting path. The drive table, the current drive and the cached directory maps are
// shared by the whole process; dos_init fills the table, and parse_dos and the drive calls run it
// on first use. Failures return -1 or false, for the most part with a DOS code in dos_errno. Code
// that adds or removes a directory entry takes a cache_guard before the host call and reports the
// change after it, so that cached maps need not be read again.
int dos_errno = 0;

namespace {
// One pending error per operation; zero means that none is armed.
int fault_error[DOS_FAULT_OPS] = {0, 0, 0};
}

// Arms a failure for the next dos_fault_take of the same operation. An error of 0 disarms it, and
// an operation out of range is ignored.
void dos_fault_next(int op, int error) {
    if (op >= 0 && op < DOS_FAULT_OPS) fault_error[op] = error;
}

// Uses up the armed error, so one arming fails one call. When nothing is armed, dos_errno keeps
// its value.
bool dos_fault_take(int op) {
    if (op < 0 || op >= DOS_FAULT_OPS || !fault_error[op]) return false;
    dos_errno = fault_error[op];
    fault_error[op] = 0;
    return true;
}

namespace {

struct drive_state {
    bool mapped = false;
    // A drive mapped to "/" holds an empty string here, so that prefix tests and joins need no
    // special case for the slash.
    std::string root;      // host directory as mapped (absolute, no trailing '/')
    std::string realroot;  // the same with symlinks resolved
    // Upper case, without the drive: C:\WORK\SRC is held as WORK\SRC, and the root is an empty
    // string.
    std::string cwd;       // DOS current directory, no leading backslash
};

// Index 0 is A:, index 2 is C:.
drive_state drives[26];
int cur_drive = 2;
bool initialised = false;

// Returns -1 so that a caller can set the code and leave in one statement.
int fail(int err) {
    dos_errno = err;
    return -1;
}

// DOS's read-only attribute: a plain file without its owner's write bit.
// Such a file is not deleted, replaced, written or touched (root included).
bool host_read_only(const std::string& host) {
    struct stat st;
    // stat follows links, so a link is judged by its target. A missing file or a directory is not
    // read-only here.
    return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR);
}

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte names pass through
// unchanged.
char up(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

std::string upper(std::string s) {
    for (auto& c : s) c = up(c);
    return s;
}

std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return s;
}

bool is_sep(char c) { return c == '\\' || c == '/'; }

std::string join_host(const std::string& dir, const std::string& name) {
    // A directory of "/" must not yield "//name", and an empty one yields the bare name.
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives ".".
std::string host_parent(const std::string& path) {
    auto p = path.find_last_of('/');
    if (p == std::string::npos) return ".";
    if (p == 0) return "/";
    return path.substr(0, p);
}

std::string host_base(const std::string& path) {
    auto p = path.find_last_of('/');
    return p == std::string::npos ? path : path.substr(p + 1);
}

// Lexically normalised absolute host path ("." and ".." folded, no symlinks
// resolved).
std::string host_normalise(const std::string& in) {
    std::string path = in;
    if (path.empty() || path[0] != '/') {
        char buf[PATH_MAX];
        // A relative path is taken from the host's working directory before it is folded.
        if (getcwd(buf, sizeof buf)) path = join_host(buf, path);
    }
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') ++i;
        size_t j = i;
        while (j < path.size() && path[j] != '/') ++j;
        std::string c = path.substr(i, j - i);
        if (c == "..") {
            // At the root ".." has no effect, so "/a/../../b" becomes "/b".
            if (!parts.empty()) parts.pop_back();
        } else if (!c.empty() && c != ".") {
            parts.push_back(c);
        }
        i = j;
    }
    std::string out;
    for (auto& p : parts) out += "/" + p;
    // With no components left the path is the root itself, which must not come out empty.
    return out.empty() ? "/" : out;
}

// --- Case-insensitive lookup cache ----------------------------------------
//
// Lookups first try the name as written and in lower case (one stat each);
// only names of other mixed case need the directory's map, which is read once
// and kept in step with our own changes, so a directory of 100,000 files is
// not read again for each lookup.

struct dir_cache {
    // The directory's time and inode when the map was filled. Either one differing makes the map
    // stale.
    struct timespec mtime {};
    ino_t ino = 0;
    // The key is the upper-case form of the name, the value its real spelling on disk.
    std::unordered_map<std::string, std::string> names;  // upper -> host
};

std::unordered_map<std::string, dir_cache> caches;

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Returns the current map of a directory, reading it again only when its inode or time has
// changed, or nullptr when it cannot be examined or opened. The pointer leads into caches, so it
// must not be kept across a call that may erase or clear entries.
dir_cache* cache_load(const std::string& hostdir) {
    struct stat st;
    if (stat(hostdir.c_str(), &st) != 0) return nullptr;
    auto it = caches.find(hostdir);
    // The inode is compared as well because another directory may since have taken over the same
    // path.
    if (it != caches.end() && it->second.ino == st.st_ino && same_time(it->second.mtime, st.st_mtim))
        return &it->second;
    DIR* d = opendir(hostdir.c_str());
    if (!d) return nullptr;
    // Bounds the memory by dropping all maps at once. This has to come before the reference below
    // is taken, as clearing would leave it dangling.
    if (caches.size() > 256) caches.clear();
    dir_cache& c = caches[hostdir];
    c.names.clear();
    // This time was taken before the read, so an entry added meanwhile leaves the directory with a
    // newer time than the stored one, and the next lookup reads again.
    c.mtime = st.st_mtim;
    c.ino = st.st_ino;
    while (struct dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        std::string u = upper(n);
        auto f = c.names.find(u);
        // The exact upper-case spelling wins; otherwise the first in byte order.
        if (f == c.names.end() || (n == u) || (f->second != u && n < f->second)) c.names[u] = n;
    }
    closedir(d);
    return &c;
}

// Called around our own changes to a directory: when the cache was current
// before the change, apply the change and take the new time, else drop it.
struct cache_guard {
    std::string dir;
    bool current = false;
    // Must be built before the host change: afterwards the directory's time has moved and a good
    // map could no longer be told from a stale one.
    explicit cache_guard(const std::string& hostdir) : dir(hostdir) {
        auto it = caches.find(dir);
        struct stat st;
        current = it != caches.end() && stat(dir.c_str(), &st) == 0 && it->second.ino == st.st_ino &&
                  same_time(it->second.mtime, st.st_mtim);
    }
    void added(const std::string& name) { change(name, true); }
    void removed(const std::string& name) { change(name, false); }
    // Call only after the host change has succeeded, since the map is altered without looking at
    // the disk.
    void change(const std::string& name, bool add) {
        auto it = caches.find(dir);
        if (it == caches.end()) return;
        struct stat st;
        // A map that was already stale may lack other changes too, so a single update cannot mend
        // it.
        if (!current || stat(dir.c_str(), &st) != 0) {
            caches.erase(it);
            return;
        }
        std::string u = upper(name);
        if (add) {
            auto f = it->second.names.find(u);
            // Keeps the preference of cache_load for the all-upper-case spelling: adding "Readme"
            // beside a known "README" leaves the map as it is.
            if (f == it->second.names.end() || name == u) it->second.names[u] = name;
        } else {
            auto f = it->second.names.find(u);
            // Removing "Readme" must not drop the key README while it stands for a file spelled
            // "README".
            if (f != it->second.names.end() && f->second == name) it->second.names.erase(f);
        }
        // Taking over the new time is what makes the next cache_load accept the map without
        // reading the directory.
        it->second.mtime = st.st_mtim;
    }
};

// Finds the host name of one component in a host directory.
bool resolve_component(const std::string& hostdir, const std::string& comp, std::string& found) {
    struct stat st;
    // lstat is used so that a link with a missing target still counts as an entry of the
    // directory.
    if (lstat(join_host(hostdir, comp).c_str(), &st) == 0) {
        found = comp;
        return true;
    }
    std::string lo = lower(comp);
    // A name already in lower case was tried just above and is not looked up twice.
    if (lo != comp && lstat(join_host(hostdir, lo).c_str(), &st) == 0) {
        found = lo;
        return true;
    }
    dir_cache* c = cache_load(hostdir);
    if (!c) return false;
    // Reached only when neither spelling exists: "README" finds a host file "ReadMe" here.
    auto f = c->names.find(upper(comp));
    if (f == c->names.end()) return false;
    found = f->second;
    return true;
}

bool has_wild(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// Splits a DOS path into its drive and its absolute components.
bool parse_dos(const std::string& path, int& drive, std::vector<std::string>& comps) {
    // The result is always absolute. With WORK as the current directory of D:, the path "D:X"
    // gives drive 3 and the components WORK and X.
    if (!initialised) dos_init();
    size_t i = 0;
    drive = cur_drive;
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
        drive = up(path[0]) - 'A';
        i = 2;
    }
    // The drive is checked before its current directory is used below.
    if (drive < 0 || drive >= 26 || !drives[drive].mapped) {
        dos_errno = DOSERR_INVALID_DRIVE;
        return false;
    }
    comps.clear();
    std::string rest = path.substr(i);
    auto push_parts = [&](const std::string& s) -> bool {
        size_t k = 0;
        // The end position is included so that the last component, which no separator follows, is
        // handled too. Empty components and "." are skipped, so doubled or trailing separators do
        // no harm.
        while (k <= s.size()) {
            size_t j = k;
            while (j < s.size() && !is_sep(s[j])) ++j;
            std::string c = s.substr(k, j - k);
            if (c == "..") {
                // Climbing above the root is an error in a DOS path, whereas host_normalise stays
                // at the root.
                if (comps.empty()) {
                    dos_errno = DOSERR_PATH_NOT_FOUND;
                    return false;
                }
                comps.pop_back();
            } else if (!c.empty() && c != ".") {
                comps.push_back(c);
            }
            k = j + 1;
        }
        return true;
    };
    // The current directory goes in first so that ".." in the path can climb out of it: WORK\SRC
    // with "..\X" gives WORK and X.
    if (rest.empty() || !is_sep(rest[0]))
        if (!push_parts(drives[drive].cwd)) return false;
    return push_parts(rest);
}

// Resolves components to a host path; `keep_last` lets the last component
// stay unresolved (it is kept as written when it does not exist).
// `spelled`, when given, gets each component as the host spells it.
bool resolve(int drive, const std::vector<std::string>& comps, std::string& host, bool must_exist,
             std::vector<std::string>* spelled = nullptr) {
    // With root /srv and the components SUB and A.TXT, the walk may end at /srv/sub/a.txt, each
    // name being looked up in the directory found before it.
    host = drives[drive].root;
    if (spelled) spelled->clear();
    for (size_t k = 0; k < comps.size(); ++k) {
        bool last = k + 1 == comps.size();
        std::string found;
        if (resolve_component(host.empty() ? "/" : host, comps[k], found)) {
            host = join_host(host.empty() ? "/" : host, found);
            if (spelled) spelled->push_back(found);
            continue;
        }
        // Lets a caller name something it is about to create. Only the last component may be
        // missing, and it is not added to `spelled`.
        if (last && !must_exist) {
            host = join_host(host.empty() ? "/" : host, comps[k]);
            return true;
        }
        // Callers can tell a missing file from a missing directory: only a failure on the last
        // component reports the file.
        dos_errno = last ? DOSERR_FILE_NOT_FOUND : DOSERR_PATH_NOT_FOUND;
        return false;
    }
    // Without components the walk ends at the drive's root, whose stored form may be empty.
    if (host.empty()) host = "/";
    return true;
}

bool host_is_dir(const std::string& host) {
    struct stat st;
    return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Gives the same form as drive_state::cwd, which dos_chdir stores and dos_rmdir compares against.
std::string join_dos(const std::vector<std::string>& comps) {
    std::string s;
    for (size_t k = 0; k < comps.size(); ++k) {
        if (k) s += '\\';
        s += upper(comps[k]);
    }
    return s;
}

void fill_from_stat(dos_find* f, const struct stat& st, const std::string& host_name) {
    f->attrib = 0;
    if (S_ISDIR(st.st_mode)) f->attrib |= DA_DIREC;
    else if (S_ISREG(st.st_mode)) f->attrib |= DA_ARCH;
    else f->attrib |= DA_SYSTEM;  // devices, sockets, pipes
    // Tests the owner's bit alone, for directories as well, and not whether this process may
    // write.
    if (!(st.st_mode & S_IWUSR)) f->attrib |= DA_RDONLY;
    // The host convention of a leading dot becomes the hidden attribute.
    if (!host_name.empty() && host_name[0] == '.' && host_name != "." && host_name != "..")
        f->attrib |= DA_HIDDEN;
    dos_from_unix(st.st_mtim.tv_sec, &f->wr_date, &f->wr_time);
    // Kept beside the DOS date and time because these resolve only two seconds.
    f->mtime_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // Directories report a size of zero, whatever the host gives.
    f->size = S_ISDIR(st.st_mode) || st.st_size < 0 ? 0 : uint64_t(st.st_size);
}

// One search result, with the attributes it had when dos_findfirst ran; later changes on disk do
// not alter it.
struct find_hit {
    std::string name;
    uint8_t attrib;
    uint16_t wr_date, wr_time;
    uint64_t size;
    int64_t mtime_ns;
};

// The results of one search and the place reached in them. A dos_find owns it through its untyped
// state pointer.
struct find_state {
    std::vector<find_hit> hits;
    size_t next = 0;
};

// Host names that differ only in case are one DOS name.
int compare_nocase(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char x = up(a[i]), y = up(b[i]);
        // Bytes are compared unsigned, so those above 127 sort after the ASCII characters on every
        // platform.
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

struct dir_entry {
    std::string dos, host;
};

// Reads a host directory into DOS names; the rejected host names go to `unfit`.
void read_dos_names(const std::string& hostdir, std::vector<dir_entry>& out, std::vector<std::string>* unfit) {
    out.clear();
    DIR* d = opendir(hostdir.c_str());
    // A directory that cannot be opened reads as empty, with no error set.
    if (!d) return;
    std::vector<dir_entry> all;
    while (struct dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        std::string dn;
        // A host name that dos_listed_name turns down cannot appear in a DOS listing and is only
        // reported.
        if (dos_listed_name(n, &dn)) all.push_back({dn, n});
        else if (unfit) unfit->push_back(n);
    }
    closedir(d);
    // Of names that differ only in case, the one spelled in upper case is
    // listed, else the first in byte order.
    auto upper_spelled = [](const dir_entry& e) { return e.host == upper(e.host); };
    // Sorting puts equal DOS names next to each other with the preferred spelling first, so the
    // pass below keeps the first of each group. Of readme, ReadMe and README, README is listed and
    // the other two are unfit.
    std::sort(all.begin(), all.end(), [&](const dir_entry& a, const dir_entry& b) {
        if (int c = compare_nocase(a.dos, b.dos)) return c < 0;
        bool ea = upper_spelled(a), eb = upper_spelled(b);
        if (ea != eb) return ea;
        return a.host < b.host;
    });
    for (auto& e : all) {
        if (!out.empty() && compare_nocase(out.back().dos, e.dos) == 0) {
            if (unfit) unfit->push_back(e.host + " (same DOS name as " + out.back().host + ")");
            continue;
        }
        out.push_back(e);
    }
}

}  // namespace

// For code that changes a directory entry by its own host calls: call this before the change and
// pass the result to dos_change_end after it.
dos_dir_change dos_change_begin(const std::string& host_path) {
    cache_guard g(host_parent(host_path));
    return dos_dir_change{g.dir, g.current};
}

void dos_change_end(const dos_dir_change& c, const std::string& host_path, bool added) {
    cache_guard g(c.dir);
    // The verdict from before the change replaces the one just computed, which would see the moved
    // time and call the map stale.
    g.current = c.current;
    g.change(host_base(host_path), added);
}

// Folds host errors into the fewer DOS codes. Pass errno at once, before another library call can
// overwrite it.
int dos_error_from_host(int e) {
    switch (e) {
    case 0: return 0;
    case ENOENT: return DOSERR_FILE_NOT_FOUND;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return DOSERR_PATH_NOT_FOUND;
    case EMFILE: case ENFILE: return DOSERR_TOO_MANY_OPEN;
    case EACCES: case EPERM: case EROFS: case EISDIR: case ENOTEMPTY: case EBUSY: case ETXTBSY:
        return DOSERR_ACCESS_DENIED;
    case EBADF: return DOSERR_INVALID_HANDLE;
    case ENOMEM: return DOSERR_NO_MEMORY;
    case EXDEV: return DOSERR_NOT_SAME_DEVICE;
    case ENOSPC: case EDQUOT: case EFBIG: return DOSERR_DISK_FULL;
    case EEXIST: return DOSERR_FILE_EXISTS;
    case EIO: return DOSERR_WRITE_FAULT;
    // Host errors without a DOS counterpart listed above share this code.
    default: return DOSERR_INVALID_PARAM;
    }
}

// Rebuilds the drive table from KESTREL_DRIVES, a list such as "C=/srv/c;D=/tmp". When the
// variable is unset or empty, C: is the host's root. A later entry for the same letter replaces
// the earlier one.
void dos_init() {
    // Set first because dos_drive_mapped, called further down, would otherwise start dos_init
    // again.
    initialised = true;
    caches.clear();
    for (auto& d : drives) d = drive_state{};
    const char* env = std::getenv("KESTREL_DRIVES");
    std::string map = (env && *env) ? env : "C=/";
    size_t i = 0;
    while (i <= map.size()) {
        size_t j = map.find(';', i);
        if (j == std::string::npos) j = map.size();
        std::string item = map.substr(i, j - i);
        i = j + 1;
        // The shortest valid entry has three characters, as in "C=/". Others are reported and
        // skipped, empty ones silently, so one bad entry does not cost the remaining drives.
        if (item.size() < 3 || item[1] != '=' || !std::isalpha(static_cast<unsigned char>(item[0]))) {
            if (!item.empty()) std::fprintf(stderr, "KESTREL_DRIVES: entry not understood: %s\n", item.c_str());
            continue;
        }
        int d = up(item[0]) - 'A';
        std::string root = host_normalise(item.substr(2));
        char real[PATH_MAX];
        // The directory must exist now, since its resolved path is stored beside the mapped one.
        if (!realpath(root.c_str(), real) || !host_is_dir(real)) {
            std::fprintf(stderr, "KESTREL_DRIVES: %c: is not a directory: %s\n", 'A' + d, root.c_str());
            continue;
        }
        drives[d].mapped = true;
        drives[d].root = root == "/" ? std::string() : root;
        drives[d].realroot = std::string(real) == "/" ? std::string() : std::string(real);
    }
    // The host working directory gives the current drive and directory.
    cur_drive = -1;
    char buf[PATH_MAX];
    std::string cwd = getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
    // Holds the length of the best root plus one, so that an empty root, which stands for "/",
    // still counts as a match.
    size_t best = 0;
    for (int d = 0; d < 26; ++d) {
        if (!drives[d].mapped) continue;
        // The working directory may be reported with links resolved while the mapping names a
        // link, so both forms are tried.
        for (const std::string* r : {&drives[d].realroot, &drives[d].root}) {
            // The character after the root must be a slash, or /srv/cat would pass as lying inside
            // /srv/c.
            bool inside = r->empty() || cwd == *r || (cwd.size() > r->size() && cwd.compare(0, r->size(), *r) == 0 && cwd[r->size()] == '/');
            // The longest root wins. With C=/ and D=/srv/d and a working directory of /srv/d/x, C:
            // scores 1 and D: scores 7, so D: becomes current with X as its directory.
            if (inside && (cur_drive < 0 || r->size() + 1 > best)) {
                best = r->size() + 1;
                cur_drive = d;
                // The extra one skips the slash after the root.
                std::string rest = cwd.size() > r->size() ? cwd.substr(r->size() + 1) : std::string();
                for (auto& c : rest)
                    if (c == '/') c = '\\';
                drives[d].cwd = upper(rest);
            }
        }
    }
    // The working directory lies on no mapped drive: take C: if it is mapped, else the first
    // mapped letter.
    if (cur_drive < 0) {
        cur_drive = dos_drive_mapped(2) ? 2 : 0;
        for (int d = 0; d < 26 && !dos_drive_mapped(cur_drive); ++d) cur_drive = d;
    }
    dos_errno = 0;
}

bool dos_drive_mapped(int drive) {
    if (!initialised) dos_init();
    return drive >= 0 && drive < 26 && drives[drive].mapped;
}

// An empty result means the drive is not mapped; a drive on the host's root gives "/".
std::string dos_drive_root(int drive) {
    if (!dos_drive_mapped(drive)) return std::string();
    return drives[drive].root.empty() ? "/" : drives[drive].root;
}

int dos_get_drive() {
    if (!initialised) dos_init();
    return cur_drive;
}

int dos_set_drive(int drive) {
    if (!initialised) dos_init();
    if (!dos_drive_mapped(drive)) return fail(DOSERR_INVALID_DRIVE);
    cur_drive = drive;
    std::string host;
    std::vector<std::string> comps;
    int d;
    // A drive with nothing after it stands for that drive's own current directory. The process
    // moves there so that relative host paths agree with the DOS view.
    if (parse_dos(std::string(1, char('A' + drive)) + ":", d, comps) && resolve(d, comps, host, true)) {
        if (chdir(host.c_str()) != 0) return fail(dos_error_from_host(errno));
    }
    dos_errno = 0;
    return 0;
}

// Here 0 means the current drive and 1 means A:, unlike the index from 0 that dos_set_drive takes.
// The root and an invalid number both give an empty string.
std::string dos_getcurdir(int drive1) {
    if (!initialised) dos_init();
    int d = drive1 == 0 ? cur_drive : drive1 - 1;
    if (d < 0 || d >= 26) return std::string();
    return drives[d].cwd;
}

// Sets the directory of the drive named in the path without making that drive current.
int dos_chdir(const std::string& path) {
    int drive;
    std::vector<std::string> comps;
    if (!parse_dos(path, drive, comps)) return -1;
    std::string host;
    if (!resolve(drive, comps, host, true)) return fail(DOSERR_PATH_NOT_FOUND);
    if (!host_is_dir(host)) return fail(DOSERR_PATH_NOT_FOUND);
    // The process has one working directory, which follows the current drive only. For another
    // drive the directory is just recorded, and dos_set_drive moves there later.
    if (drive == cur_drive && chdir(host.c_str()) != 0) return fail(dos_error_from_host(errno));
    // Stored only after every check has passed, so a failed call leaves the old directory in
    // force.
    drives[drive].cwd = join_dos(comps);
    dos_errno = 0;
    return 0;
}

// With must_exist false the last component alone may be missing; the directories before it must
// still be found.
bool dos_to_host(const std::string& dospath, std::string& host, bool must_exist) {
    int drive;
    std::vector<std::string> comps;
    if (!parse_dos(dospath, drive, comps)) return false;
    if (!resolve(drive, comps, host, must_exist)) return false;
    dos_errno = 0;
    return true;
}

bool dos_host_components(const std::string& dospath, std::vector<std::string>& components, std::string* host) {
    int drive;
    std::vector<std::string> comps;
    std::string found;
    if (!parse_dos(dospath, drive, comps)) return false;
    // `components` is cleared first and filled during the walk, so after a failure it may hold the
    // part that was found.
    if (!resolve(drive, comps, found, true, &components)) return false;
    if (host) *host = found;
    dos_errno = 0;
    return true;
}

bool dos_host_name(const std::string& dospath, std::string& name) {
    std::string host;
    if (!dos_to_host(dospath, host, true)) return false;
    name = host_base(host);
    return true;
}

// Works on the text alone, so the file need not exist. With WORK current on C:, "C:SUB\..\a.txt"
// gives C:\WORK\A.TXT.
bool dos_fullpath(const std::string& dospath, std::string& full) {
    int drive;
    std::vector<std::string> comps;
    if (!parse_dos(dospath, drive, comps)) return false;
    full = std::string(1, char('A' + drive)) + ":\\" + join_dos(comps);
    return true;
}

bool dos_from_host(const std::string& hostpath, std::string& dospath) {
    if (!initialised) dos_init();
    std::string lex = host_normalise(hostpath);
    char real[PATH_MAX];
    // A path that does not exist has no resolved form, so the folded one stands in.
    std::string rp = realpath(lex.c_str(), real) ? std::string(real) : lex;
    int best_d = -1;
    size_t best = 0;
    std::string rest_best;
    // The path as written has precedence; its resolved form is tried only when no drive holds the
    // first.
    for (const std::string* p : {&lex, &rp}) {
        for (int d = 0; d < 26; ++d) {
            if (!dos_drive_mapped(d)) continue;
            for (const std::string* r : {&drives[d].root, &drives[d].realroot}) {
                bool inside = r->empty() || *p == *r ||
                              (p->size() > r->size() && p->compare(0, r->size(), *r) == 0 && (*p)[r->size()] == '/');
                // As in dos_init, the longest root wins, so a drive mapped deeper in the tree is
                // preferred to one that contains it.
                if (inside && (best_d < 0 || r->size() + 1 > best)) {
                    best = r->size() + 1;
                    best_d = d;
                    rest_best = p->size() > r->size() ? p->substr(r->size() + 1) : std::string();
                }
            }
        }
        if (best_d >= 0) break;
    }
    if (best_d < 0) return false;
    for (auto& c : rest_best)
        if (c == '/') c = '\\';
    dospath = std::string(1, char('A' + best_d)) + ":\\" + upper(rest_best);
    return true;
}

// Makes sure that the DOS path leads back to the same file. With README and ReadMe side by side,
// ReadMe becomes README in DOS form, which resolves to the other file, and the result is false.
bool dos_from_host_exact(const std::string& host, std::string& dospath) {
    std::string back;
    struct stat a, b;
    return dos_from_host(host, dospath) && dos_to_host(dospath, back, true) && stat(host.c_str(), &a) == 0 &&
           stat(back.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Needs state to start out null, since the assignment first closes whatever search this object
// holds.
dos_find::dos_find(dos_find&& other) noexcept { *this = std::move(other); }

dos_find& dos_find::operator=(dos_find&& other) noexcept {
    if (this != &other) {
        // The target's own search is freed before its pointer is overwritten.
        dos_findclose(this);
        std::memcpy(name, other.name, sizeof name);
        attrib = other.attrib;
        wr_date = other.wr_date;
        wr_time = other.wr_time;
        size = other.size;
        mtime_ns = other.mtime_ns;
        state = other.state;
        // Leaves a single owner, so the destructors delete the state once.
        other.state = nullptr;
    }
    return *this;
}

dos_find::~dos_find() { dos_findclose(this); }

int dos_findfirst(const std::string& pattern, uint8_t attrib, dos_find* f) {
    // Frees an earlier search, so f must have a valid or null state on entry.
    dos_findclose(f);
    int drive;
    std::vector<std::string> comps;
    if (!parse_dos(pattern, drive, comps)) return -1;
    // The path is the drive's root, which is not an entry in any directory.
    if (comps.empty()) return fail(DOSERR_NO_MORE_FILES);
    std::string pat = comps.back();
    comps.pop_back();
    std::string hostdir;
    if (!resolve(drive, comps, hostdir, true) || !host_is_dir(hostdir)) return fail(DOSERR_PATH_NOT_FOUND);
    auto* st = new find_state;
    // Entries are looked at relative to their directory: no path walk each.
    int dfd = open(hostdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // "." and "..", and every entry when the directory could not be opened,
    // are looked at by their whole host path.
    auto add = [&](const std::string& dosname, const std::string& host_name) {
        struct stat sb;
        bool dots = host_name == "." || host_name == "..";
        if (dfd >= 0 && !dots) {
            // An entry that cannot be examined, such as a link with a missing target, is left out.
            if (fstatat(dfd, host_name.c_str(), &sb, 0) != 0) return;
        } else {
            // The parent comes from the path text: for a directory reached through a link, the
            // host's own ".." would be the parent of the target.
            std::string path = host_name == "." ? hostdir : dots ? host_parent(hostdir) : join_host(hostdir, host_name);
            if (stat(path.c_str(), &sb) != 0) return;
        }
        dos_find found{};
        fill_from_stat(&found, sb, host_name);
        uint8_t special = found.attrib & (DA_HIDDEN | DA_SYSTEM | DA_DIREC);
        // Hidden, system and directory entries appear only when the caller asks for them, while
        // read-only and archive never exclude one. An attrib of 0 lists plain files; a directory
        // named with a leading dot needs both DA_HIDDEN and DA_DIREC.
        if (special & ~attrib) return;
        st->hits.push_back({dosname, found.attrib, found.wr_date, found.wr_time, found.size, found.mtime_ns});
    };
    // The root of a drive has no "." or ".." entries.
    if (!comps.empty() && (attrib & DA_DIREC)) {
        if (dos_match_pattern(pat.c_str(), ".")) add(".", ".");
        if (dos_match_pattern(pat.c_str(), "..")) add("..", "..");
    }
    if (!has_wild(pat)) {
        // A plain name: one lookup, no directory read.
        std::string found;
        std::string dn;
        if (resolve_component(hostdir, pat, found) && dos_listed_name(found, &dn)) add(dn, found);
    } else {
        std::vector<dir_entry> names;
        read_dos_names(hostdir, names, nullptr);
        for (auto& e : names)
            if (dos_match_pattern(pat.c_str(), e.dos.c_str())) add(e.dos, e.host);
    }
    if (dfd >= 0) close(dfd);
    // From here f owns the results. The call below hands out the first one, or frees them and
    // reports that there are no more files.
    f->state = st;
    return dos_findnext(f);
}

int dos_findnext(dos_find* f) {
    auto* st = static_cast<find_state*>(f->state);
    // The end of the list releases the search, and further calls come here again through the null
    // state.
    if (!st || st->next >= st->hits.size()) {
        dos_findclose(f);
        return fail(st ? DOSERR_NO_MORE_FILES : DOSERR_NO_MORE_FILES);
    }
    const find_hit& h = st->hits[st->next++];
    // A longer name is cut to the buffer, with one byte kept for the terminator.
    size_t n = std::min(h.name.size(), sizeof f->name - 1);
    std::memcpy(f->name, h.name.data(), n);
    f->name[n] = 0;
    f->attrib = h.attrib;
    f->wr_date = h.wr_date;
    f->wr_time = h.wr_time;
    f->size = h.size;
    f->mtime_ns = h.mtime_ns;
    dos_errno = 0;
    return 0;
}

void dos_findclose(dos_find* f) {
    // The cast gives delete the real type, so the hits are destroyed too. Clearing the pointer
    // makes a second close harmless.
    delete static_cast<find_state*>(f->state);
    f->state = nullptr;
}

// Lists the host names that a search cannot show, one per line: those without a DOS form and those
// hidden behind another spelling of the same name.
bool dos_unfit_names(const std::string& dosdir, std::string& listing) {
    std::string host;
    if (!dos_to_host(dosdir, host, true) || !host_is_dir(host)) {
        // When the path resolves but is no directory, dos_to_host has left the code at 0.
        if (!dos_errno) dos_errno = DOSERR_PATH_NOT_FOUND;
        return false;
    }
    std::vector<dir_entry> names;
    std::vector<std::string> unfit;
    read_dos_names(host, names, &unfit);
    std::sort(unfit.begin(), unfit.end());
    listing.clear();
    for (auto& u : unfit) listing += u + "\n";
    return true;
}

int dos_stat(const std::string& path, dos_find* f) {
    std::string host;
    if (!dos_to_host(path, host, true)) return -1;
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return fail(dos_error_from_host(errno));
    std::string base = host_base(host);
    fill_from_stat(f, st, base);
    std::string dn;
    // A file whose host name has no DOS form still gives its attributes, with an empty name.
    std::snprintf(f->name, sizeof f->name, "%s", dos_listed_name(base, &dn) ? dn.c_str() : "");
    dos_errno = 0;
    return 0;
}

bool dos_exists(const std::string& path) {
    dos_find f{};
    return dos_stat(path, &f) == 0;
}

bool dos_is_plain_file(const std::string& path) {
    std::string host;
    struct stat st;
    // lstat makes a link fail the test, even one that leads to a plain file.
    return dos_to_host(path, host, true) && lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool dos_same_file(const std::string& a, const std::string& b) {
    std::string ha, hb;
    if (!dos_to_host(a, ha, true) || !dos_to_host(b, hb, true)) return false;
    struct stat sa, sb;
    // Comparing device and inode finds one file under two spellings, through links or by hard
    // links.
    return stat(ha.c_str(), &sa) == 0 && stat(hb.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string dos_host_entry(const std::string& dir_host, const std::string& name) {
    return join_host(dir_host, dos_host_spelling(dir_host, name));
}

// Gives the spelling already on disk, or the name as passed when there is no such entry, so a new
// file gets the caller's spelling.
std::string dos_host_spelling(const std::string& dir_host, const std::string& name) {
    std::string found;
    return resolve_component(dir_host, name, found) ? found : name;
}

int dos_remove(const std::string& path) {
    std::string host;
    // An armed failure skips the lookup and leaves host empty; dos_remove_host answers that with
    // -1, and dos_errno keeps the armed code.
    if (!dos_fault_take(DOS_FAULT_REMOVE) && !dos_to_host(path, host, true)) return -1;
    return dos_remove_host(host);
}

int dos_remove_host(const std::string& host) {
    if (host.empty() || dos_fault_take(DOS_FAULT_REMOVE)) return -1;
    struct stat st;
    // lstat looks at the entry itself, so a link to a directory is not refused and unlink removes
    // just the link.
    if (lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail(DOSERR_ACCESS_DENIED);
    // The test for a plain file comes first because host_read_only follows links: a link may be
    // deleted even when its target is read-only.
    if (lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && host_read_only(host)) return fail(DOSERR_ACCESS_DENIED);
    cache_guard g(host_parent(host));
    if (unlink(host.c_str()) != 0) return fail(dos_error_from_host(errno));
    g.removed(host_base(host));
    dos_errno = 0;
    return 0;
}

namespace {
int rename_hosts(const std::string& hf, const std::string& ht, bool replace, bool sync_dir);

int rename_impl(const std::string& from, const std::string& to, bool replace, bool sync_dir = true) {
    if (dos_fault_take(DOS_FAULT_RENAME)) return -1;
    int d1, d2;
    std::vector<std::string> c1, c2;
    if (!parse_dos(from, d1, c1) || !parse_dos(to, d2, c2)) return -1;
    // Two drives count as different devices even when both lie on one host file system.
    if (d1 != d2) return fail(DOSERR_NOT_SAME_DEVICE);
    std::string hf, ht;
    if (!resolve(d1, c1, hf, true)) return -1;
    // Only the last component of the target may be missing, so a failure here concerns its
    // directory.
    if (!resolve(d2, c2, ht, false)) return fail(DOSERR_PATH_NOT_FOUND);
    return rename_hosts(hf, ht, replace, sync_dir);
}

int rename_hosts(const std::string& hf, const std::string& ht, bool replace, bool sync_dir) {
    struct stat st;
    bool exists = lstat(ht.c_str(), &st) == 0;
    // A rename that changes only the case can resolve both names to the same host file, which is
    // not a clash.
    if (exists && !replace && ht != hf) return fail(DOSERR_ACCESS_DENIED);
    if (exists && replace && S_ISDIR(st.st_mode)) return fail(DOSERR_ACCESS_DENIED);
    // Checked here because the host's rename looks at the directory's permissions and not at the
    // write bit of the file it replaces.
    if (exists && replace && ht != hf && host_read_only(ht)) return fail(DOSERR_ACCESS_DENIED);
    // A name of a new file takes the spelling written in the DOS path.
    cache_guard gf(host_parent(hf)), gt(host_parent(ht));
    if (std::rename(hf.c_str(), ht.c_str()) != 0) return fail(dos_error_from_host(errno));
    if (replace && sync_dir && dos_durable()) {
        // The new name must survive a power cut as well as the data.
        int dfd = open(host_parent(ht).c_str(), O_RDONLY | O_DIRECTORY);
        if (dfd >= 0) {
            fsync(dfd);
            close(dfd);
        }
    }
    gf.removed(host_base(hf));
    if (host_parent(hf) == host_parent(ht)) gt.current = gf.current;
    gt.added(host_base(ht));
    dos_errno = 0;
    return 0;
}
}  // namespace

// Refuses a target that exists, while the replace calls below overwrite a plain file.
int dos_rename(const std::string& from, const std::string& to) { return rename_impl(from, to, false); }
int dos_replace(const std::string& from, const std::string& to) { return rename_impl(from, to, true); }
// Leaves out the directory flush that dos_replace makes when dos_durable() is true.
int dos_replace_unsynced(const std::string& from, const std::string& to) { return rename_impl(from, to, true, false); }
// Takes finished host paths, so no drive check or search for another spelling is made.
int dos_replace_host_unsynced(const std::string& from, const std::string& to) {
    if (dos_fault_take(DOS_FAULT_RENAME)) return -1;
    return rename_hosts(from, to, true, false);
}

int dos_mkdir(const std::string& path) {
    std::string host;
    if (!dos_to_host(path, host, false)) return -1;
    cache_guard g(host_parent(host));
    // An existing name is reported as access denied here, not by the file-exists code of
    // dos_error_from_host.
    if (mkdir(host.c_str(), 0777) != 0) return fail(errno == EEXIST ? DOSERR_ACCESS_DENIED : dos_error_from_host(errno));
    g.added(host_base(host));
    dos_errno = 0;
    return 0;
}

int dos_rmdir(const std::string& path) {
    int drive;
    std::vector<std::string> comps;
    if (!parse_dos(path, drive, comps)) return -1;
    if (comps.empty()) return fail(DOSERR_ACCESS_DENIED);
    // The current directory of a drive cannot be removed.
    if (join_dos(comps) == drives[drive].cwd) return fail(DOSERR_CURRENT_DIR);
    std::string host;
    if (!resolve(drive, comps, host, true)) return fail(DOSERR_PATH_NOT_FOUND);
    cache_guard g(host_parent(host));
    if (rmdir(host.c_str()) != 0) return fail(errno == ENOTDIR ? DOSERR_PATH_NOT_FOUND : dos_error_from_host(errno));
    g.removed(host_base(host));
    // Drops the removed directory's own map as well; its path may later name a new directory.
    caches.erase(host);
    dos_errno = 0;
    return 0;
}

int dos_set_ftime(const std::string& path, uint16_t date, uint16_t time) {
    std::string host;
    if (!dos_to_host(path, host, true)) return -1;
    struct tm tm {};
    int y, mo, d, h, mi, s;
    dos_date_split(date, &y, &mo, &d);
    dos_time_split(time, &h, &mi, &s);
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // DOS times are local, and -1 lets mktime work out whether daylight saving applied on that
    // date.
    tm.tm_isdst = -1;
    struct timespec ts[2];
    // The access time is set to the same value as the modification time.
    ts[0].tv_sec = ts[1].tv_sec = mktime(&tm);
    ts[0].tv_nsec = ts[1].tv_nsec = 0;
    if (host_read_only(host)) return fail(DOSERR_ACCESS_DENIED);
    cache_guard g(host_parent(host));  // the directory's time does not change; nothing to note
    if (utimensat(AT_FDCWD, host.c_str(), ts, 0) != 0) return fail(dos_error_from_host(errno));
    dos_errno = 0;
    return 0;
}

bool dos_disk_space(int drive1, uint64_t* free_bytes, uint64_t* total_bytes) {
    if (!initialised) dos_init();
    int d = drive1 == 0 ? cur_drive : drive1 - 1;
    if (!dos_drive_mapped(d)) {
        dos_errno = DOSERR_INVALID_DRIVE;
        return false;
    }
    // Free space counts the blocks open to ordinary users. Both counts are widened to 64 bits
    // before they are multiplied, so large disks do not overflow.
    struct statvfs sv;
    if (statvfs(dos_drive_root(d).c_str(), &sv) != 0) {
        dos_errno = dos_error_from_host(errno);
        return false;
    }
    *free_bytes = uint64_t(sv.f_bavail) * sv.f_frsize;
    *total_bytes = uint64_t(sv.f_blocks) * sv.f_frsize;
    dos_errno = 0;
    return true;
}

// Packs the years since 1980 into bits 9 to 15, the month into bits 5 to 8 and the day into bits 0
// to 4. 15 March 2024 is 44 * 512 + 3 * 32 + 15 = 22639.
uint16_t dos_date_make(int year, int month, int day) {
    // Earlier years become 1 January 1980, whatever the month and day.
    if (year < 1980) return uint16_t((1 << 5) | 1);
    // Seven bits hold at most 127 years after 1980. The month and day are kept.
    if (year > 2107) year = 2107;
    return uint16_t(((year - 1980) << 9) | (month << 5) | day);
}

// Seconds are halved to fit five bits, so odd ones round down. 13:45:30 is 13 * 2048 + 45 * 32 +
// 15 = 28079.
uint16_t dos_time_make(int hour, int minute, int second) {
    return uint16_t((hour << 11) | (minute << 5) | (second / 2));
}

// Reverses dos_date_make without checking ranges: a date of 0 gives month 0 and day 0.
void dos_date_split(uint16_t date, int* year, int* month, int* day) {
    *year = 1980 + (date >> 9);
    *month = (date >> 5) & 15;
    *day = date & 31;
}

// Seconds come back even, and a field of 31 gives 62.
void dos_time_split(uint16_t time, int* hour, int* minute, int* second) {
    *hour = time >> 11;
    *minute = (time >> 5) & 63;
    *second = (time & 31) * 2;
}

void dos_from_unix(int64_t t, uint16_t* date, uint16_t* time) {
    time_t tt = static_cast<time_t>(t);
    struct tm tm {};
    localtime_r(&tt, &tm);
    // The time of day is cleared too; dos_date_make alone would limit the date and leave the hour
    // as it was.
    if (tm.tm_year + 1900 < 1980) {
        *date = dos_date_make(1980, 1, 1);
        *time = 0;
        return;
    }
    *date = dos_date_make(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    *time = dos_time_make(tm.tm_hour, tm.tm_min, tm.tm_sec);
}

void dos_now(uint16_t* date, uint16_t* time) { dos_from_unix(std::time(nullptr), date, time); }

// Cuts the text without touching the disk, and the four parts joined again give the path.
// "C:\SRC\A.TAR.GZ" gives "C:", "\SRC\", "A.TAR" and ".GZ". A null pointer skips that part.
void dos_splitpath(const std::string& path, std::string* drive, std::string* dir, std::string* name,
                   std::string* ext) {
    size_t i = 0;
    std::string dr;
    if (path.size() >= 2 && path[1] == ':') {
        dr = path.substr(0, 2);
        i = 2;
    }
    std::string rest = path.substr(i);
    size_t last = rest.find_last_of("\\/");
    std::string d = last == std::string::npos ? std::string() : rest.substr(0, last + 1);
    std::string file = last == std::string::npos ? rest : rest.substr(last + 1);
    // Searched in the file name only, so a dot in a directory name is no extension. A name such as
    // ".profile" is all extension, with an empty name.
    size_t dot = file.find_last_of('.');
    std::string n = dot == std::string::npos ? file : file.substr(0, dot);
    std::string e = dot == std::string::npos ? std::string() : file.substr(dot);
    if (drive) *drive = dr;
    if (dir) *dir = d;
    if (name) *name = n;
    if (ext) *ext = e;
}
