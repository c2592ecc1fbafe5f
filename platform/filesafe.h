// Files that other programs write at the same time as we do: what a file is
// on disk, whole reads, a directory's advisory lock, and replacing a file in
// one step so that it stays the same file to the system (mode, owner, and a
// symbolic link standing for it).
#pragma once

#include <cstdint>
#include <string>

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
