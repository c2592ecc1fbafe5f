// Outside programs through the command processor, and the executable's place
// (the OS/2 build's rules).
#include <gtest/gtest.h>

#include "platform/process.h"
#include "run_util.h"

namespace {

struct Process : ::testing::Test {
    scratch_tree t;
    std::string old_comspec;
    void SetUp() override {
        if (const char* c = getenv("COMSPEC")) old_comspec = c;
        t.dir("c/files/sub");
        t.drives("C=c", "c");
        setenv("COMSPEC", bin("kcmd").c_str(), 1);
    }
    void TearDown() override {
        if (old_comspec.empty()) unsetenv("COMSPEC");
        else setenv("COMSPEC", old_comspec.c_str(), 1);
    }
};

TEST_F(Process, RunsInTheCurrentDosDirectoryAndCountsExitCodes) {
    ASSERT_EQ(dos_chdir("C:\\FILES\\SUB"), 0);
    int err = -1;
    EXPECT_FALSE(proc_run_command("pwd >C:\\WHERE.TXT", &err));
    EXPECT_EQ(err, 0);
    EXPECT_EQ(t.read("c/WHERE.TXT"), (t.root / "c/files/sub").string() + "\n");
    EXPECT_TRUE(proc_run_command("sh -c \"exit 3\"", &err));
    EXPECT_EQ(err, 3);
    // A line longer than the DOS build's limit is fine here.
    EXPECT_FALSE(proc_run_command("true " + std::string(200, 'x'), &err));
}

TEST_F(Process, CommandProcessorNotFound) {
    int err = 0;
    setenv("COMSPEC", "/no/such/kcmd", 1);
    EXPECT_TRUE(proc_run_command("true", &err));
    EXPECT_EQ(err, 2);
    // Without COMSPEC the OS/2 build looks for CMD.EXE along PATH.
    unsetenv("COMSPEC");
    std::string old_path = getenv("PATH");
    setenv("PATH", t.dir("bin").c_str(), 1);
    EXPECT_TRUE(proc_run_command("true", &err));
    EXPECT_EQ(err, 2);
    fs::create_symlink(bin("kcmd"), t.root / "bin/CMD.EXE");
    setenv("PATH", (t.root / "bin").string().append(":" + old_path).c_str(), 1);
    EXPECT_FALSE(proc_run_command("true", &err));
    setenv("PATH", old_path.c_str(), 1);
}

TEST_F(Process, ExecutableDirectoryAsInvoked) {
    t.put("c/bbs/kestrel", "");
    EXPECT_EQ(proc_exe_dir((t.root / "c/bbs/kestrel").c_str()), "C:\\BBS\\");
    // A symlink in the board's directory counts as the executable's place.
    fs::create_symlink(bin("KESTREL2"), t.root / "c/files/KESTREL2");
    EXPECT_EQ(proc_exe_dir((t.root / "c/files/KESTREL2").c_str()), "C:\\FILES\\");
    EXPECT_EQ(proc_exe_dir("../c/bbs/kestrel"), "C:\\BBS\\");
    // Found along PATH when it names no directory.
    std::string old_path = getenv("PATH");
    setenv("PATH", (t.root / "c/files").c_str(), 1);
    EXPECT_EQ(proc_exe_dir("KESTREL2"), "C:\\FILES\\");
    setenv("PATH", old_path.c_str(), 1);
    // Off every drive.
    EXPECT_EQ(proc_exe_dir(bin("KESTREL2").c_str()), "");
}

// A detached command (an unpacker) has no keyboard: its standard input is
// the null device, and what waits on the program's own is left for it.
TEST_F(Process, DetachedCommandReadsNothingOfOurInput) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    ASSERT_EQ(write(pipe_fds[1], "typed ahead\n", 12), 12);
    close(pipe_fds[1]);
    int saved = dup(0);
    dup2(pipe_fds[0], 0);
    close(pipe_fds[0]);
    int err = -1;
    bool failed = proc_run_detached("cat >C:\\IN.TXT", &err, 10, true, nullptr);
    char left[32] = {};
    ssize_t n = read(0, left, sizeof left);
    dup2(saved, 0);
    close(saved);
    EXPECT_FALSE(failed) << err;
    EXPECT_EQ(t.read("c/IN.TXT"), "");
    EXPECT_EQ(std::string(left, size_t(std::max<ssize_t>(n, 0))), "typed ahead\n");
}

}  // namespace
