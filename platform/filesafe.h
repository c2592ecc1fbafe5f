// Files that other programs write at the same time as we do: what a file is
// on disk, whole reads, a directory's advisory lock, and replacing a file in
// one step so that it stays the same file to the system (mode, owner, and a
// symbolic link standing for it).
#pragma once

#include <cstdint>
#include <string>

#include "platform/area_lock.h"

// What a file is on disk (links followed): two looks give equal identities
// only when nobody replaced or wrote it in between.
struct dos_file_id {
    bool exists = false;
    uint64_t dev = 0, ino = 0;
    int64_t size = 0, mtime_ns = 0;
    bool operator==(const dos_file_id&) const = default;
};
dos_file_id dos_identity(const std::string& path);

// Reads a whole file as bytes, with its identity at the time of the read.
// 0, or -1 with dos_errno set (DOSERR_FILE_NOT_FOUND when nothing of that
// name exists) and the host's reason in dos_error_text().
int dos_read_all(const std::string& path, std::string& data, dos_file_id* id);
// The host's words for the latest failure of dos_read_all and the lock.
const char* dos_error_text();

// The advisory lock that Kestrel processes take on a directory while they
// replace a file in it.  Waits up to wait_ms for another holder; 0, or -1
// when the lock is still held elsewhere (dos_errno 5) or the directory
// cannot be opened.
struct dos_lock {
    int fd = -1;
};
int dos_lock_dir(const std::string& dosdir, int wait_ms, dos_lock* lock);
void dos_unlock(dos_lock* lock);

// Puts the finished file `tmp` in the place of `target` in one step.  When
// `target` exists its permission bits are kept, and its owner and group
// where the process may set them.  When `target` is a symbolic link the
// link stays and the file it points to is replaced, in that file's own
// directory.  0, or -1 with dos_errno; on failure `target` is unchanged and
// `tmp` is still there.
//
// With `seen` (the identity the caller last saw of `target`): when the file
// that was replaced had been written by someone else after all, up to the
// moment of the rename, *late receives its final bytes and *changed is set.
int dos_replace_keeping(const std::string& tmp, const std::string& target, const dos_file_id* seen = nullptr,
                        std::string* late = nullptr, bool* changed = nullptr);

struct dos_file;

// A file that one write works on, found once: the DOS path, the host path
// of the file it finally is (links followed; it need not exist yet), and
// those of its directory and of the writer's own files there (the file
// written before it takes the target's place, and the backup), each as the
// directory spells it when it is there.
struct dos_target {
    std::string dos;
    std::string host;
    std::string dir_host, tmp_host, bak_host;
};
// The names of the writer's own files in the target's directory.
struct target_siblings {
    const char* tmp;
    const char* bak;
};
// False (dos_errno set) when the path lies on no drive or has no directory.
bool dos_resolve_target(const std::string& dospath, dos_target* t, const target_siblings& siblings);
// The target's area locked (platform/area_lock).
area_lock_result dos_lock_target(const dos_target& t, int wait_ms, area_lock* lock, const area_lock_waiting& waiting,
                                 std::string* why);
// The temporary file: whether it is there, opened for writing ("wb"),
// removed, removed when the program is ended (a slot for
// proc_cleanup_drop), given the target's owner and mode, and put in the
// backup's place (neither waited for on the disk: the replacement of the
// target, which syncs the directory, takes both there before its own name).
bool dos_tmp_exists(const dos_target& t);
dos_file* dos_tmp_open(const dos_target& t);
int dos_tmp_remove(const dos_target& t);
int dos_tmp_cleanup_slot(const dos_target& t);
void dos_tmp_take_owner_mode(const dos_target& t);
int dos_tmp_to_backup(const dos_target& t);
dos_file_id dos_target_identity(const dos_target& t);
// Reads the whole file, with its identity at the read; as dos_read_all.
int dos_target_read(const dos_target& t, std::string& data, dos_file_id* id);
// When the file still begins with `prefix`: 1, and *tail gets the bytes
// after it (with the identity at the read).  0 when it does not; -1 on a
// failure to read.  The prefix is compared as it is read, a piece at a time.
int dos_target_read_after(const dos_target& t, const std::string& prefix, std::string& tail, dos_file_id* id);
// Reads at most `max` bytes of the file from byte `offset` on into `data`
// (whose storage is kept when it is large enough), with the identity after
// the read.  0, or -1 with dos_errno.
int dos_target_read_range(const dos_target& t, uint64_t offset, size_t max, std::string& data, dos_file_id* id);
// Whether another process has the file open for writing: 1 yes, 0 no, -1
// when this cannot be told (another user's processes without the right to
// look at them).  A read lease answers first; /proc where none can be had.
int dos_target_writers(const dos_target& t);
// Whether the file lacks its owner's write bit (DOS's read-only attribute).
bool dos_target_read_only(const dos_target& t);
// Appends `text` to the file (which must exist), on the disk before it
// returns.  0, or -1 with dos_errno.
int dos_target_append(const dos_target& t, const std::string& text);
// The same for a file copied from `from` (both DOS paths).
void dos_keep_owner_mode(const std::string& dospath, const std::string& from);

// The file a replacement put aside: still open, and linked under the name
// KESTREL$.OLD beside it until what was written into it late is taken.
struct dos_old_file {
    int fd = -1;
    std::string link;  // host path of the link; empty when none could be made
};
// Like dos_replace_keeping, for a resolved target and its temporary file: *put gets the identity
// of the file put in place (taken from the file written), *old the file it
// replaced (none when there was none).  A target that does not exist yet is
// made with the directory's owner and group and mode 0664 less the umask.
//
// The file replaced is kept reachable through the link KESTREL$.OLD until
// dos_old_close, with a note of `read_size`, how much of it the caller had
// read: should this process be killed meanwhile, the next writer takes
// what came in after that.  When the link cannot be made, nothing is
// replaced (-1).
int dos_replace_target(const dos_target& t, dos_file_id* put, dos_old_file* old, uint64_t read_size = 0);
dos_file_id dos_old_identity(const dos_old_file& old);
int dos_old_writers(const dos_old_file& old);
// As dos_target_read_after, on the file put aside; with an empty prefix the
// whole file.
int dos_old_read_after(const dos_old_file& old, const std::string& prefix, std::string& tail);
// Closes the file put aside; `unlink_it` removes its link too.
void dos_old_close(dos_old_file& old, bool unlink_it);
// The host path of the link a killed run left beside the target's file
// (empty when there is none), and how much of that file the killed run had
// read (-1 when not known).
std::string dos_leftover_old(const dos_target& t, int64_t* read_size);
// Whether another process has that file open for writing, as
// dos_target_writers.
int dos_leftover_writers(const std::string& old_link);
// Removes a killed run's link and its note.
void dos_remove_leftover(const std::string& old_link);
int dos_read_host(const std::string& host, std::string& data);

// Whether the file (links followed) lacks its owner's write bit: DOS's
// read-only attribute.
bool dos_is_read_only(const std::string& path);

// Test hook: called just before the rename of dos_replace_keeping, as if
// another writer came in at that moment (null switches it off).
void dos_set_before_replace_hook(void (*hook)());

// A new directory of this process's own (mode 0700); fails with
// DOSERR_FILE_EXISTS when the name is taken.
int dos_mkdir_private(const std::string& path);
// Removes a directory with everything in it; links inside are removed,
// never followed.  0, or -1 with dos_errno.
int dos_remove_tree(const std::string& path);
