// The host's mounts, as the kernel lists them in /proc/self/mountinfo, and
// whether a lock taken on one of their files reaches the other machines
// that share it.
//
// Kestrel's lock is a POSIX record lock.  On a local disk every process
// that can reach the file sees it.  A network file system carries it to
// its server, where the other machines' locks meet it, unless the mount
// keeps locks on this machine (NFS's nolock and local_lock=posix or all,
// SMB's nobrl) or its protocol has none (SFTP).
#pragma once

#include <string>
#include <string_view>
#include <vector>

// One mount, its octal escapes read (\040 a blank, \011 a tab, \012 a
// line end, \134 a backslash).
struct mount_info {
    std::string mount_point;           // as this process sees it: "/srv/bbs files"
    std::string type;                  // "ext4", "nfs4", "fuse.sshfs"
    std::string source;                // "fs1:/export/bbs", "//fs1/bbs"
    std::vector<std::string> options;  // the mount's own, then the file system's ("nolock", "local_lock=all")
};

// One line of mountinfo; false when it is none (too few fields, no "-"
// before the type).
bool parse_mountinfo_line(std::string_view line, mount_info& m);

// Every mount a mountinfo file lists, in its order (lines that are none
// passed over); false with the host's reason when it cannot be read.
bool read_mounts(const std::string& path, std::vector<mount_info>& mounts, std::string* reason);

// The mount that holds a real host path (every link resolved): the one
// whose mount point is the longest run of the path's leading components.
// Of two on the same point the later, which lies over the other.  Null
// when none holds it.
const mount_info* mount_of(const std::vector<mount_info>& mounts, const std::string& real_path);

// Where a lock taken on a file of a mount is seen.
enum class lock_reach {
    local,         // a local file system: every process that reaches the file is on this machine
    server,        // a network file system that carries locks to its server
    this_machine,  // a network file system whose locks stay on this machine
};
struct mount_locks {
    lock_reach reach = lock_reach::local;
    // With this_machine: the mount option that keeps them here ("nolock",
    // "local_lock=all", "nobrl"), or what the file system lacks.
    std::string why;
};
mount_locks locks_of(const mount_info& m);

// "local", "server", "this machine only".
const char* lock_reach_name(lock_reach reach);
