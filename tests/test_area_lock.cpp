// An area's lock between processes: the directory's flock and FILES.LCK's
// record lock, the holder line, a bounded wait, a lock the server drops.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/area_lock.h"
#include "platform/dosfs.h"
#include "test_util.h"

namespace {

// A child that takes the area's lock (or only FILES.LCK's record lock, as
// another machine's program does), says so through a pipe, and holds it
// until its pipe from the parent closes.
struct holder {
    pid_t pid = -1;
    int to_child = -1;
    holder(const std::string& dir, bool record_lock_only) {
        int ready[2], hold[2];
        EXPECT_EQ(pipe(ready), 0);
        EXPECT_EQ(pipe(hold), 0);
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            close(hold[1]);
            if (record_lock_only) {
                int fd = open((dir + "/FILES.LCK").c_str(), O_RDWR | O_CREAT, 0664);
                struct flock fl {};
                fl.l_type = F_WRLCK;
                fl.l_whence = SEEK_SET;
                if (fd < 0 || fcntl(fd, F_OFD_SETLK, &fl) != 0) _exit(1);
            } else {
                area_lock l;
                std::string why;
                if (area_lock_take(dir, 0, &l, nullptr, &why) != AREA_LOCKED) _exit(1);
            }
            char c = 1;
            if (write(ready[1], &c, 1) != 1) _exit(1);
            while (read(hold[0], &c, 1) > 0) {
            }
            _exit(0);
        }
        close(ready[1]);
        close(hold[0]);
        char c;
        EXPECT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        to_child = hold[1];
    }
    void let_go() {
        if (to_child < 0) return;
        close(to_child);
        to_child = -1;
        int status;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ~holder() { let_go(); }
};

TEST(AreaLock, OneHolderAtATimeAndTheWaitingAreToldWho) {
    scratch_tree t;
    std::string dir = t.dir("area").string();
    t.put("area/FILES.BBS", "A.ZIP  a\r\n");
    chmod((t.root / "area/FILES.BBS").c_str(), 0640);

    area_lock l;
    std::string why;
    ASSERT_EQ(area_lock_take(dir, 0, &l, nullptr, &why), AREA_LOCKED) << why;
    // Made with FILES.BBS's mode and the group's write bit; the holder line
    // names this host, this process and this program.
    struct stat st;
    ASSERT_EQ(stat((t.root / "area/FILES.LCK").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    std::string line = t.read("area/FILES.LCK");
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(line.rfind(std::string(host) + " " + std::to_string(getpid()) + " unit_tests ", 0), 0u) << line;
    std::string holder_says = area_lock_holder(dir);
    EXPECT_EQ(holder_says.rfind(std::string(host) + " " + std::to_string(getpid()) + " unit_tests since ", 0), 0u)
        << holder_says;
    area_lock_release(&l);
    EXPECT_EQ(t.read("area/FILES.LCK"), "");  // let go: a line would name a holder that is gone
    EXPECT_TRUE(fs::exists(t.root / "area/FILES.LCK"));

    // Held by another process: a bounded wait runs out naming it; the
    // waiting are told once, after two seconds.
    {
        holder other(dir, false);
        int told = 0;
        std::string who;
        auto waiting = [&](const std::string& h) {
            ++told;
            who = h;
        };
        EXPECT_EQ(area_lock_take(dir, 2300, &l, waiting, &why), AREA_LOCK_BUSY);
        EXPECT_EQ(told, 1);
        EXPECT_NE(who.find(" " + std::to_string(other.pid) + " unit_tests since "), std::string::npos) << who;
        EXPECT_EQ(why, "FILES.LCK held by " + who);
        other.let_go();
        EXPECT_EQ(area_lock_take(dir, 0, &l, nullptr, &why), AREA_LOCKED) << why;
        area_lock_release(&l);
    }
    // Another machine's program takes only FILES.LCK's lock, and writes no
    // line: it keeps this one out all the same.
    {
        holder remote(dir, true);
        EXPECT_EQ(area_lock_take(dir, 100, &l, nullptr, &why), AREA_LOCK_BUSY);
        EXPECT_EQ(why, "FILES.LCK held by another program");
    }
    // A line of no holder's form is not believed.
    t.put("area/FILES.LCK", "rm -rf / \x1b[2J 99 x y z\n");
    EXPECT_EQ(area_lock_holder(dir), "another program");
}

// Where FILES.LCK cannot be used the directory's lock stands alone; a lock
// the server drops is seen before anything is replaced.
TEST(AreaLock, WithoutALockFileAndALockLost) {
    scratch_tree t;
    std::string dir = t.dir("area").string();
    t.dir("area/FILES.LCK");  // not a file: no lock can be held on it
    area_lock l;
    std::string why;
    EXPECT_EQ(area_lock_take(dir, 0, &l, nullptr, &why), AREA_LOCKED_DIR_ONLY);
    EXPECT_NE(why.find("FILES.LCK: Is a directory"), std::string::npos) << why;
    // The directory's lock is still taken.
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
    area_lock_release(&l);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);

    fs::remove(t.root / "area/FILES.LCK");
    ASSERT_EQ(area_lock_take(dir, 0, &l, nullptr, &why), AREA_LOCKED) << why;
    EXPECT_TRUE(area_lock_held(l, &why));
    dos_fault_next(DOS_FAULT_LOCK, 1);
    EXPECT_FALSE(area_lock_held(l, &why));
    EXPECT_EQ(why, "The lock on FILES.LCK was lost: Input/output error");
    area_lock_release(&l);
}

}  // namespace

namespace {

// What the lock makes of an area as this process sees it: whether FILES.LCK
// looks usable (nothing made), then what a take gets.
std::string lock_view(const std::string& dir) {
    auto entries = [&] {
        std::string names;
        for (auto& e : fs::directory_iterator(dir)) names += e.path().filename().string() + " ";
        return names;
    };
    std::string before = entries(), why;
    bool usable = area_lock_usable(dir, &why);
    std::string out = usable ? "usable" : "unusable (" + why + ")";
    if (entries() != before) out += ", something made by the look";
    area_lock l;
    area_lock_result r = area_lock_take(dir, 0, &l, nullptr, &why);
    area_lock_release(&l);
    return out + (r == AREA_LOCKED ? ", taken" : r == AREA_LOCKED_DIR_ONLY ? ", the directory's lock alone" : ", " + why);
}

// lock_view in a child process, as another user when this one is root (a
// user that owns nothing of the tree), else as this user.
std::string lock_view_as_other_user(const std::string& dir) {
    int p[2];
    if (pipe(p) != 0) return "no pipe";
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(1);
        std::string v = lock_view(dir);
        if (write(p[1], v.data(), v.size()) != ssize_t(v.size())) _exit(1);
        _exit(0);
    }
    close(p[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    close(p[0]);
    int status;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "the child failed";
}

// Whether FILES.LCK can be used is told without making it, and always as a
// take then finds it: a FILES.LCK that is no regular file, one this user
// may not write, a directory where it cannot be made.
TEST(AreaLock, UsableAsTheTakeFindsIt) {
    const char* taken = "usable, taken";
    const char* alone = ", the directory's lock alone";
    struct {
        const char* what;
        std::function<void(scratch_tree&)> make;  // in area/
        bool other_user;
        std::string view;
    } cases[] = {
        {"no FILES.LCK yet", [](scratch_tree&) {}, false, taken},
        {"FILES.LCK there", [](scratch_tree& t) { t.put("area/FILES.LCK"); }, false, taken},
        {"files.lck in small letters", [](scratch_tree& t) { t.put("area/files.lck"); }, false, taken},
        {"FILES.LCK a directory", [](scratch_tree& t) { t.dir("area/files.lck"); }, false,
         std::string("unusable (not a regular file)") + alone},
        {"FILES.LCK a FIFO", [](scratch_tree& t) { mkfifo((t.root / "area/FILES.LCK").c_str(), 0666); }, false,
         std::string("unusable (not a regular file)") + alone},
        {"FILES.LCK a link to a file",
         [](scratch_tree& t) { fs::create_symlink(t.put("elsewhere"), t.root / "area/FILES.LCK"); }, false,
         std::string("unusable (a symbolic link)") + alone},
        {"a directory another user cannot write, no FILES.LCK", [](scratch_tree& t) { fs::permissions(t.root / "area", fs::perms(0555)); },
         true, std::string("unusable (it cannot be made: Permission denied)") + alone},
        {"FILES.LCK another user cannot write",
         [](scratch_tree& t) { fs::permissions(t.put("area/FILES.LCK"), fs::perms(0444)); }, true,
         std::string("unusable (Permission denied)") + alone},
        {"FILES.LCK another user may write",
         [](scratch_tree& t) { fs::permissions(t.put("area/FILES.LCK"), fs::perms(0666)); }, true, taken},
    };
    for (auto& c : cases) {
        scratch_tree t;
        fs::permissions(t.root, fs::perms(0755));
        std::string dir = t.dir("area").string();
        fs::permissions(dir, fs::perms(0755));
        c.make(t);
        EXPECT_EQ(c.other_user ? lock_view_as_other_user(dir) : lock_view(dir), c.view) << c.what;
        fs::permissions(dir, fs::perms(0755));
    }
}

}  // namespace
