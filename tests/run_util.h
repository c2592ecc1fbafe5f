// Runs a program directly (no shell) and collects its output.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "test_util.h"

// Runs a program with its output sent to temporary files, which are read back once it has ended,
// so a child that prints a lot never blocks on a full pipe while the parent waits.
extern char** environ;

struct run_result {
    // Stays -1 when the program could not be started.
    int code = -1;
    std::string out, err;
};

inline run_result run_program(const std::vector<std::string>& argv, const std::string& stdin_path = "/dev/null") {
    char o[] = "/tmp/kestrel-out-XXXXXX", e[] = "/tmp/kestrel-err-XXXXXX";
    int ofd = mkstemp(o), efd = mkstemp(e);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, stdin_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, ofd, 1);
    posix_spawn_file_actions_adddup2(&fa, efd, 2);
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    pid_t pid;
    run_result r;
    // No PATH search is made, so the first argument must be the program's path.
    if (posix_spawn(&pid, a[0], &fa, nullptr, a.data(), environ) == 0) {
        int st;
        waitpid(pid, &st, 0);
        // An exit with 3 gives 3; death by signal 9 gives 128 + 9 = 137.
        r.code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    posix_spawn_file_actions_destroy(&fa);
    close(ofd);
    close(efd);
    auto slurp = [](const char* p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    // Opened anew by name, because ofd shares its file offset with the child's writes.
    r.out = slurp(o);
    r.err = slurp(e);
    unlink(o);
    unlink(e);
    return r;
}

inline std::string bin(const char* name) { return std::string(KESTREL_BIN_DIR) + "/" + name; }

// A program linked into a scratch board's home, c/bbs of the tree, with C:
// mapped to the tree's c/ and the home made current: the link's path.
inline std::string board_home(scratch_tree& t, const std::string& program) {
    t.dir("c/bbs");
    fs::path link = t.root / "c/bbs" / program;
    // symlink_status looks at the link itself, so a dangling link counts as present and is not
    // made twice.
    if (!fs::exists(fs::symlink_status(link))) fs::create_symlink(bin(program.c_str()), link);
    setenv("KESTREL_DRIVES", ("C=" + (t.root / "c").string()).c_str(), 1);
    // The current directory and KESTREL_DRIVES belong to the whole process and are inherited by
    // programs run afterwards.
    fs::current_path(t.root / "c/bbs");
    return link.string();
}
