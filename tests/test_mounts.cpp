// The host's mounts read from mountinfo lines as the kernel writes them,
// the mount that holds a directory, and where its locks reach.
#include <gtest/gtest.h>

#include "platform/mounts.h"
#include "test_util.h"

namespace {

// Beneath every case: the root on a local disk.
const std::string root_line = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n";

// A case writes root_line and its own lines to a fresh mountinfo file, lets read_mounts parse it,
// asks mount_of for the mount that holds dir, and then checks the type, the reach of locks and the
// reason that locks_of gives. The network types reach the server unless an option or the type
// itself keeps their locks on this machine.
TEST(Mounts, WhereTheLocksOfADirectoryReach) {
    const struct {
        const char* what;
        // These come after the root's line, and order counts: of two mounts on the same point, the
        // later line wins.
        std::string lines;  // over root_line
        // Spelled with the real characters, while the lines hold the kernel's octal escapes: \040
        // in the file has to match a blank here, \011 a tab, \012 a line end and \134 a backslash.
        std::string dir;    // a real host path
        // why names the option that keeps the locks on this machine, or for sshfs a fixed
        // sentence. It is empty when the reach is "server" or "local", so nolock on ext4 gives no
        // reason either.
        std::string type, locks, why;
    } cases[] = {
        {"nfs with nolock",
         "41 22 0:45 / /srv/bbs rw,relatime shared:30 - nfs fs1:/export/bbs "
         "rw,vers=3,rsize=1048576,wsize=1048576,hard,nolock,proto=tcp,timeo=600,local_lock=all,addr=10.0.0.2\n",
         "/srv/bbs/files/games", "nfs", "this machine only", "nolock"},
        {"nfs4 with local_lock=all",
         "41 22 0:45 / /srv/bbs rw,relatime - nfs4 fs1:/bbs rw,vers=4.2,hard,proto=tcp,local_lock=all,addr=10.0.0.2\n",
         "/srv/bbs", "nfs4", "this machine only", "local_lock=all"},
        {"nfs4 with local_lock=posix",
         "41 22 0:45 / /srv/bbs rw - nfs4 fs1:/bbs rw,vers=4.1,local_lock=posix\n", "/srv/bbs/a", "nfs4",
         "this machine only", "local_lock=posix"},
        {"nfs4 with local_lock=flock (flock only, not the record lock)",
         "41 22 0:45 / /srv/bbs rw - nfs4 fs1:/bbs rw,vers=4.1,local_lock=flock\n", "/srv/bbs/a", "nfs4", "server", ""},
        {"nfs4 plain",
         "41 22 0:45 / /srv/bbs rw,relatime shared:30 - nfs4 fs1:/bbs "
         "rw,vers=4.2,rsize=1048576,hard,proto=tcp,timeo=600,sec=sys,local_lock=none,addr=10.0.0.2\n",
         "/srv/bbs/files", "nfs4", "server", ""},
        {"an option among the mount's own", "41 22 0:45 / /srv/bbs rw,nolock - nfs fs1:/bbs rw,vers=3\n", "/srv/bbs",
         "nfs", "this machine only", "nolock"},
        {"cifs with nobrl",
         "50 22 0:50 / /mnt/bbs rw,relatime - cifs //fs1/bbs "
         "rw,vers=3.1.1,cache=strict,username=bbs,uid=1000,nobrl,actimeo=1\n",
         "/mnt/bbs/files", "cifs", "this machine only", "nobrl"},
        {"cifs plain", "50 22 0:50 / /mnt/bbs rw,relatime - cifs //fs1/bbs rw,vers=3.1.1,cache=strict,username=bbs\n",
         "/mnt/bbs/files", "cifs", "server", ""},
        {"smb3 with nobrl", "50 22 0:50 / /mnt/bbs rw - smb3 //fs1/bbs rw,vers=3.0,nobrl\n", "/mnt/bbs", "smb3",
         "this machine only", "nobrl"},
        {"sshfs", "60 22 0:60 / /mnt/remote rw,nosuid,nodev - fuse.sshfs bbs@fs1:/srv rw,user_id=1000\n",
         "/mnt/remote/bbs", "fuse.sshfs", "this machine only", "SFTP has no locks"},
        {"ext4", "30 22 8:17 / /data rw,noatime - ext4 /dev/sdb1 rw\n", "/data/bbs", "ext4", "local", ""},
        {"nolock on a local file system means nothing", "30 22 8:17 / /data rw - ext4 /dev/sdb1 rw,nolock\n",
         "/data/bbs", "ext4", "local", ""},
        {"a blank in the mount point",
         "41 22 0:45 / /srv/bbs\\040files rw - nfs fs1:/bbs rw,vers=3,nolock\n"
         "42 22 0:46 / /srv/bbs rw - nfs4 fs1:/other rw,vers=4.2\n",
         "/srv/bbs files/games", "nfs", "this machine only", "nolock"},
        {"a tab, a line end and a backslash in the mount point",
         "41 22 0:45 / /srv/a\\011b\\012c\\134d rw - cifs //fs1/x rw,nobrl\n", "/srv/a\tb\nc\\d/games", "cifs",
         "this machine only", "nobrl"},
        {"nested: the longest mount point wins",
         "40 22 0:40 / /srv rw - nfs4 fs1:/srv rw,vers=4.2\n"
         "41 40 0:41 / /srv/bbs rw - cifs //fs2/bbs rw,nobrl\n"
         "42 41 8:33 / /srv/bbs/cd rw - iso9660 /dev/sr0 ro\n",
         "/srv/bbs/files", "cifs", "this machine only", "nobrl"},
        {"nested: a whole component, not a prefix of a name",
         "40 22 0:40 / /srv rw - nfs4 fs1:/srv rw,vers=4.2\n"
         "41 40 0:41 / /srv/bbs rw - cifs //fs2/bbs rw,nobrl\n",
         "/srv/bbsold/files", "nfs4", "server", ""},
        {"nested: the mount point itself", "41 22 0:41 / /srv/bbs rw - cifs //fs2/bbs rw,nobrl\n", "/srv/bbs", "cifs",
         "this machine only", "nobrl"},
        {"nested: outside every mount but the root", "41 22 0:41 / /srv/bbs rw - cifs //fs2/bbs rw,nobrl\n",
         "/home/bbs", "ext4", "local", ""},
        {"two mounts on one point: the later lies over the other",
         "41 22 0:41 / /srv/bbs rw - nfs fs1:/bbs rw,nolock\n"
         "43 41 0:43 / /srv/bbs rw - nfs4 fs2:/bbs rw,vers=4.2\n",
         "/srv/bbs/files", "nfs4", "server", ""},
    };
    for (auto& c : cases) {
        scratch_tree t;
        // With the root present, a directory outside the other mounts still finds one: /home/bbs
        // falls through to the ext4 line. Likewise /srv/bbsold/files must not match /srv/bbs and
        // goes to /srv, as the character after the matched text is neither a slash nor the end.
        t.put("mountinfo", root_line + c.lines);
        std::vector<mount_info> mounts;
        std::string reason;
        ASSERT_TRUE(read_mounts((t.root / "mountinfo").string(), mounts, &reason)) << c.what << ": " << reason;
        // The result points into the vector, so mounts must stay alive and unchanged for as long
        // as m is used.
        const mount_info* m = mount_of(mounts, c.dir);
        // An ASSERT, as the next line dereferences m; it ends the whole test and leaves the
        // remaining cases unrun.
        ASSERT_NE(m, nullptr) << c.what;
        mount_locks l = locks_of(*m);
        EXPECT_EQ(m->type, c.type) << c.what;
        EXPECT_EQ(lock_reach_name(l.reach), c.locks) << c.what;
        EXPECT_EQ(l.why, c.why) << c.what;
    }
}

// Lines that are none are passed over; a file that is not there is said.
TEST(Mounts, LinesThatAreNoneAndAMissingFile) {
    scratch_tree t;
    // Four lines that must be dropped: plain text, an empty line, a mount without the lone "-"
    // that ends the optional fields, and one with the "-" but no type, source or options after it.
    // The valid root line comes last, so this also shows that parsing goes on after bad lines.
    t.put("mountinfo", "garbage\n\n41 22 0:45 / /srv/bbs rw shared:1 master:2\n"
                       "41 22 0:45 / /srv/bbs rw shared:1 master:2 -\n" + root_line);
    std::vector<mount_info> mounts;
    // The caller may pass a null reason when it does not want the text.
    ASSERT_TRUE(read_mounts((t.root / "mountinfo").string(), mounts, nullptr));
    ASSERT_EQ(mounts.size(), 1u);
    EXPECT_EQ(mounts[0].mount_point, "/");
    // Both broken lines name /srv/bbs. Had one been kept, it would be found here in place of the
    // root.
    EXPECT_EQ(mount_of(mounts, "/srv/bbs"), &mounts[0]);
    std::string reason;
    // mounts still holds the root from the first call, so the check for an empty vector below
    // shows that a failed read clears old results and does not leave them standing.
    EXPECT_FALSE(read_mounts((t.root / "none").string(), mounts, &reason));
    // This is the C library's text for ENOENT, so the comparison depends on its wording and on an
    // untranslated locale.
    EXPECT_EQ(reason, "No such file or directory");
    EXPECT_TRUE(mounts.empty());
}

}  // namespace
