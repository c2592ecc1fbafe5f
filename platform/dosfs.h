// DOS view of the host file system.
//
// The rest of the program speaks DOS: drive letters, backslashes, upper-case
// 8.3 names, DOS dates.  This layer maps drive letters to host directories
// (KESTREL_DRIVES, "C=/srv/bbs;D=/mnt/cd"; unset means "C=/"), resolves DOS
// paths case-insensitively to host names, and reports failures with DOS error
// numbers in dos_errno.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dosnames.h"

// DOS error numbers used by the program's messages.
enum {
    DOSERR_OK = 0,
    DOSERR_INVALID_FUNCTION = 1,
    DOSERR_FILE_NOT_FOUND = 2,
    DOSERR_PATH_NOT_FOUND = 3,
    DOSERR_TOO_MANY_OPEN = 4,
    DOSERR_ACCESS_DENIED = 5,
    DOSERR_INVALID_HANDLE = 6,
    DOSERR_NO_MEMORY = 8,
    DOSERR_INVALID_DRIVE = 15,
    DOSERR_CURRENT_DIR = 16,
    DOSERR_NOT_SAME_DEVICE = 17,
    DOSERR_NO_MORE_FILES = 18,
    DOSERR_WRITE_FAULT = 29,
    DOSERR_READ_FAULT = 30,
    DOSERR_DISK_FULL = 39,
    DOSERR_FILE_EXISTS = 80,
    DOSERR_INVALID_PARAM = 87,
};

// Error number of the latest failed call of this layer (0 after success).
extern int dos_errno;
int dos_error_from_host(int host_errno);

// File attributes, as DOS has them.
enum : uint8_t {
    DA_NORMAL = 0x00,
    DA_RDONLY = 0x01,
    DA_HIDDEN = 0x02,
    DA_SYSTEM = 0x04,
    DA_LABEL = 0x08,
    DA_DIREC = 0x10,
    DA_ARCH = 0x20,
};

// Drives: 0 is A, 2 is C.  Reads KESTREL_DRIVES and the host working
// directory; safe to call again (tests change the environment).
void dos_init();
bool dos_drive_mapped(int drive);
std::string dos_drive_root(int drive);   // host directory of the drive's root
int dos_get_drive();
int dos_set_drive(int drive);            // 0 or -1 (dos_errno)
// Current directory of a drive (0 = the current drive, 1 = A ...), without
// drive and without leading backslash, as DOS's getcurdir gives it.
std::string dos_getcurdir(int drive1);
int dos_chdir(const std::string& path);  // 0 or -1 (dos_errno)

// DOS path to host path.  With must_exist the whole path must resolve to an
// existing entry; otherwise the last component may be missing and is kept as
// written.  Returns false with dos_errno set on failure.
bool dos_to_host(const std::string& dospath, std::string& host, bool must_exist);
// Full DOS form of a path (drive, absolute directory, "." and ".." folded),
// upper-cased.  Returns false for an unmapped drive.
bool dos_fullpath(const std::string& dospath, std::string& full);
// Host path to DOS path, when it lies on a mapped drive.
bool dos_from_host(const std::string& host, std::string& dospath);
// The same for an existing entry, when the DOS path leads back to it (and
// not to a case twin of it that the DOS name reaches first).
bool dos_from_host_exact(const std::string& host, std::string& dospath);
// The last component of an existing DOS path as the host spells it
// ("nodediff.a27" for C:\FILES\NODEDIFF.A27).  False (dos_errno set) when
// the path does not resolve.
bool dos_host_name(const std::string& dospath, std::string& name);
// The components of an existing DOS path below its drive's root as the host
// spells them ({"files", "games"} for C:\FILES\GAMES when C: is /srv/bbs
// and that holds files/games), and its host path in *host; false (dos_errno
// set) when the path does not resolve.
bool dos_host_components(const std::string& dospath, std::vector<std::string>& components,
                         std::string* host = nullptr);

// Keeps the name lookup cache in step around a change to a directory made
// by another part of this layer (begin before, end after the change).
struct dos_dir_change {
    std::string dir;
    bool current = false;
};
dos_dir_change dos_change_begin(const std::string& host_path);
void dos_change_end(const dos_dir_change& c, const std::string& host_path, bool added);
// dos_remove and dos_replace_unsynced for host paths this layer has
// already resolved, the cache kept in step as theirs.
int dos_remove_host(const std::string& host);
// The host path of the entry `name` (a DOS name) in the host directory
// `dir_host`: as the directory spells it when it is there, else as written.
std::string dos_host_entry(const std::string& dir_host, const std::string& name);
// The entry's name alone, as the directory spells it when it is there.
std::string dos_host_spelling(const std::string& dir_host, const std::string& name);
int dos_replace_host_unsynced(const std::string& from, const std::string& to);

// Directory search.
struct dos_find {
    char name[256];      // upper-case 8.3 name, or a long name as the host spells it
    uint8_t attrib;
    uint16_t wr_date;    // DOS date
    uint16_t wr_time;    // DOS time
    uint64_t size;
    int64_t mtime_ns = 0;  // the host's modification time, nanoseconds since 1970 (UTC)
    // search state: one search has one owner, and ends with it
    void* state = nullptr;

    dos_find() = default;
    dos_find(const dos_find&) = delete;
    dos_find& operator=(const dos_find&) = delete;
    dos_find(dos_find&& other) noexcept;
    dos_find& operator=(dos_find&& other) noexcept;
    ~dos_find();
};
// Returns 0 and fills f with the first match, or -1 (dos_errno 2, 3, 18 ...).
int dos_findfirst(const std::string& pattern, uint8_t attrib, dos_find* f);
int dos_findnext(dos_find* f);
void dos_findclose(dos_find* f);   // frees the search state; safe to repeat
// Host names in a DOS directory that the search does not return because they
// are no listed names (platform/dosnames.h), or collide with another name.
bool dos_unfit_names(const std::string& dosdir, std::string& listing);

// Entries.
int dos_stat(const std::string& path, dos_find* f);   // fills name/attrib/date/size
int dos_remove(const std::string& path);
int dos_rename(const std::string& from, const std::string& to);   // fails if `to` exists
int dos_replace(const std::string& from, const std::string& to);  // atomic over an existing file
// The same without waiting for the directory to reach the disk: a later
// replace in the same directory takes it there first.
int dos_replace_unsynced(const std::string& from, const std::string& to);
int dos_mkdir(const std::string& path);
int dos_rmdir(const std::string& path);
int dos_set_ftime(const std::string& path, uint16_t date, uint16_t time);
bool dos_exists(const std::string& path);
// Whether a DOS path names a plain file itself (not a link, device or directory).
bool dos_is_plain_file(const std::string& path);
// Whether two DOS paths name the same existing file (on any drive).
bool dos_same_file(const std::string& a, const std::string& b);
bool dos_disk_space(int drive1, uint64_t* free_bytes, uint64_t* total_bytes);

// Dates: 2-second resolution, years 1980 to 2107.
uint16_t dos_date_make(int year, int month, int day);
uint16_t dos_time_make(int hour, int minute, int second);
void dos_date_split(uint16_t date, int* year, int* month, int* day);
void dos_time_split(uint16_t time, int* hour, int* minute, int* second);
void dos_now(uint16_t* date, uint16_t* time);
void dos_from_unix(int64_t t, uint16_t* date, uint16_t* time);

// Path split like _splitpath: drive "C:", dir "\FILES\", name "A", ext ".ZIP".
void dos_splitpath(const std::string& path, std::string* drive, std::string* dir,
                   std::string* name, std::string* ext);

// Test hook: the next call of an operation fails with a DOS error number
// (0 switches the fault off again).
enum { DOS_FAULT_REMOVE = 0, DOS_FAULT_RENAME = 1, DOS_FAULT_CREATE = 2, DOS_FAULT_LOCK = 3, DOS_FAULT_OPS = 4 };
void dos_fault_next(int op, int error);
// Used by this layer: whether the next call of `op` is to fail (and how).
bool dos_fault_take(int op);
