// An area's lock: the one every program that writes an area's FILES.BBS
// takes, on this machine and on every other that shares the file base, in
// this order:
//
//   1. flock on the area's directory (this machine's programs, and the
//      `flock DIR command` of a sysop's script);
//   2. a write lock on the whole of FILES.LCK beside FILES.BBS, held by an
//      open file description (F_OFD_SETLK; F_SETLK where the kernel has
//      none), which the NFS and SMB clients carry to the server;
//   3. flock on FILES.LCK as well, where its file system is local (a
//      network client may turn flock into the lock of step 2, which would
//      then be taken twice).
//
// FILES.LCK is made on first use, with FILES.BBS's group and mode (and
// write permission for the group), and is never removed: its presence
// means nothing, only the lock on it does.  Its holder writes one line into
// it, "HOST PID PROGRAM YYYY-MM-DD HH:MM:SS", and empties it again before
// letting go, so that a waiting program can say who it waits for.
#pragma once

#include <functional>
#include <string>

inline constexpr const char* AREA_LOCK_NAME = "FILES.LCK";

struct area_lock {
    int dir_fd = -1;
    int file_fd = -1;  // FILES.LCK, locked; -1 with the directory's lock alone
    bool local = true;  // FILES.LCK lies on a local file system
};

enum area_lock_result {
    AREA_LOCKED,
    AREA_LOCKED_DIR_ONLY,  // FILES.LCK could not be made or opened for writing (why)
    AREA_LOCK_BUSY,        // still held when the wait ran out (why names the holder)
    AREA_LOCK_FAILED,      // the lock could not be taken (why: EIO, ENOLCK, ...)
};

// Who holds a lock, as a waiting program says it: "node2 4711 KESTREL2
// since 03:15:02" (the date too when it is not today's), or "another
// program" when FILES.LCK names nobody.
using area_lock_waiting = std::function<void(const std::string& holder)>;

// Takes the area's lock.  `dir` is the area's directory on the host; the
// holder line names the program as it was invoked.  `wait_ms` bounds the wait (< 0:
// as long as it takes); `waiting`, when given, is called once when the wait
// has lasted two seconds.  A lock already held in *l is let go first.
area_lock_result area_lock_take(const std::string& dir, int wait_ms, area_lock* l, const area_lock_waiting& waiting,
                                std::string* why);
// Whether FILES.LCK's lock is still this process's: false, with the
// reason, when the server has dropped it (EIO, ENOLCK) or another holds it.
// True with the directory's lock alone.
bool area_lock_held(const area_lock& l, std::string* why);
// Empties the holder line and lets go of the locks.
void area_lock_release(area_lock* l);
// Whether area_lock_take could use FILES.LCK in `dir`, looked at without
// changing anything: it is there as a regular file this user may read and
// write, or it is not there and the directory lets this user make it.
// False, with the reason ("not a regular file", "Permission denied"),
// where a take would end with the directory's lock alone.
bool area_lock_usable(const std::string& dir, std::string* why);
// The holder of FILES.LCK in `dir` as area_lock_waiting says it.
std::string area_lock_holder(const std::string& dir);
// The host path of the area's FILES.LCK: the one there in any case of its
// letters, else the name in capitals.
std::string area_lock_path(const std::string& dir);
