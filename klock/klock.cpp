// klock: a command run while it holds an area's lock.
//
//   klock [-w SECONDS] PATH COMMAND [ARGS...]
//
// PATH is the area's directory on the host, or its FILES.LCK (a last
// component FILES.LCK in any case stands for its directory).  klock takes
// the area's lock as Kestrel does (platform/area_lock: the directory's
// flock, FILES.LCK's record lock, its flock where the file system is
// local; FILES.LCK made on first use, its holder line naming klock), runs
// COMMAND with its arguments directly, never through a shell, with this
// program's standard input, output and error, waits for it, lets the lock
// go and exits with the command's code (128 and the signal's number for a
// command a signal ended).
//
// Without -w it waits for the lock as long as it takes; after two seconds
// it says once whom it waits for.  -w bounds the wait: when it runs out the
// holder is named and the exit code is 75, and the command is not run.
// Where FILES.LCK cannot be made or opened for writing the directory's lock
// alone is held, which keeps out only this machine's programs, and klock
// says so.  127: the command cannot be found, 126: it cannot be run (as
// shells say), 2: a wrong command line, a PATH that is no directory, a
// lock that cannot be taken.
//
// The lock's descriptors are closed in the command (they are opened
// close-on-exec); the lock stays klock's while the command runs.  TERM and
// HUP sent to klock are passed on to the command, and klock waits for it
// to end before it lets go; INT and QUIT, which a terminal sends to both,
// are left to the command.
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/area_lock.h"

namespace {

enum {
    EXIT_BAD_CALL = 2,
    EXIT_BUSY = 75,  // EX_TEMPFAIL: try again later
    EXIT_CANNOT_RUN = 126,
    EXIT_NOT_FOUND = 127,
};

const char* const usage_text =
    "Usage: klock [-w SECONDS] PATH COMMAND [ARGS...]\n"
    "  Runs COMMAND while it holds the lock of the area whose directory (or FILES.LCK) PATH is,\n"
    "  as Kestrel takes it before it writes FILES.BBS.  Waits for the lock as long as it takes,\n"
    "  or SECONDS at most (then exit 75).  Exits with the command's code.\n";

[[noreturn]] void usage_error(const std::string& why) {
    std::fprintf(stderr, "klock: %s\n", why.c_str());
    std::fputs(usage_text, stderr);
    std::exit(EXIT_BAD_CALL);
}

// The wait -w allows, in milliseconds: a number of seconds, fractions too.
int wait_of(const char* text) {
    char* end = nullptr;
    errno = 0;
    double s = std::strtod(text, &end);
    if (!*text || *end || errno == ERANGE || !std::isfinite(s) || s < 0)
        usage_error(std::string("-w takes a number of seconds, not ") + text);
    return s * 1000 >= double(INT_MAX) ? INT_MAX : int(std::lround(s * 1000));
}

// The area's directory that PATH names: PATH itself, or the directory of
// the FILES.LCK it names.
std::string area_dir_of(std::string path) {
    auto trim = [](std::string& p) {
        while (p.size() > 1 && p.back() == '/') p.pop_back();
    };
    trim(path);
    size_t slash = path.rfind('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (strcasecmp(last.c_str(), AREA_LOCK_NAME) != 0) return path;
    if (slash == std::string::npos) return ".";
    path.erase(slash == 0 ? 1 : slash);
    trim(path);
    return path;
}

bool executable_file(const std::string& path, int* err) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        *err = errno;
        return false;
    }
    if (S_ISDIR(st.st_mode) || access(path.c_str(), X_OK) != 0) {
        *err = EACCES;
        return false;
    }
    return true;
}

// Why execvp would fail on `name` (0: it would not), looked at before the
// wait for the lock, so that a command that cannot run is not waited for.
// Along PATH a file that cannot be run is passed over, as execvp does, and
// counts only when no other is found.
int command_error(const std::string& name) {
    if (name.empty()) return ENOENT;
    int err = ENOENT;
    if (name.find('/') != std::string::npos) return executable_file(name, &err) ? 0 : err;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/bin:/usr/bin";
    int found = ENOENT;
    for (size_t i = 0; i <= dirs.size();) {
        size_t j = dirs.find(':', i);
        if (j == std::string::npos) j = dirs.size();
        std::string dir = dirs.substr(i, j - i);
        i = j + 1;
        if (executable_file((dir.empty() ? std::string(".") : dir) + "/" + name, &err)) return 0;
        if (err == EACCES) found = EACCES;
    }
    return found;
}

int code_of_exec_error(int e) { return e == ENOENT || e == ENOTDIR ? EXIT_NOT_FOUND : EXIT_CANNOT_RUN; }

std::atomic<pid_t> command_pid{0};

void pass_on(int sig) {
    pid_t pid = command_pid.load();
    if (pid > 0) kill(pid, sig);
}

// Runs the command and waits for it: its exit code, or 128 and the number
// of the signal that ended it.
int run_command(char** args) {
    sigset_t caught, before;
    sigemptyset(&caught);
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaddset(&caught, sig);
    // Held back until the handlers are in place; the command starts with
    // the mask and dispositions klock was given.
    sigprocmask(SIG_BLOCK, &caught, &before);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        std::fprintf(stderr, "klock: cannot start %s: %s\n", args[0], std::strerror(errno));
        return EXIT_BAD_CALL;
    }
    if (pid == 0) {
        sigprocmask(SIG_SETMASK, &before, nullptr);
        execvp(args[0], args);
        int e = errno;
        std::fprintf(stderr, "klock: %s: %s\n", args[0], std::strerror(e));
        _exit(code_of_exec_error(e));
    }
    command_pid = pid;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = pass_on;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    sa.sa_handler = SIG_IGN;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGQUIT, &sa, nullptr);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return EXIT_BAD_CALL;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
    int wait_ms = -1;
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1]; ++i) {
        std::string a = argv[i];
        if (a == "--help") {
            std::fputs(usage_text, stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("klock version %s\n", KESTREL_VERSION);
            return 0;
        }
        if (a == "--") {
            ++i;
            break;
        }
        if (a == "-w") {
            if (i + 1 == argc) usage_error("-w needs a number of seconds");
            wait_ms = wait_of(argv[++i]);
        } else if (a.rfind("-w", 0) == 0) {
            wait_ms = wait_of(argv[i] + 2);
        } else {
            usage_error("unknown option " + a);
        }
    }
    if (i >= argc) usage_error("no PATH and no COMMAND");
    if (i + 1 >= argc) usage_error("no COMMAND");
    std::string dir = area_dir_of(argv[i]);
    char** command = argv + i + 1;

    struct stat st;
    if (int e = stat(dir.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR) {
        std::fprintf(stderr, "klock: %s: %s\n", dir.c_str(), std::strerror(e));
        return EXIT_BAD_CALL;
    }
    if (int e = command_error(command[0])) {
        std::fprintf(stderr, "klock: %s: %s\n", command[0], std::strerror(e));
        return code_of_exec_error(e);
    }

    area_lock lock;
    std::string why;
    auto waiting = [&](const std::string& holder) {
        std::fprintf(stderr, "klock: waiting for %s, held by %s\n", area_lock_path(dir).c_str(), holder.c_str());
    };
    switch (area_lock_take(dir, wait_ms, &lock, waiting, &why)) {
    case AREA_LOCKED:
        break;
    case AREA_LOCKED_DIR_ONLY:
        std::fprintf(stderr, "klock: %s; the area is locked on this machine only\n", why.c_str());
        break;
    case AREA_LOCK_BUSY:
        std::fprintf(stderr, "klock: %s\n", why.c_str());
        return EXIT_BUSY;
    case AREA_LOCK_FAILED:
        std::fprintf(stderr, "klock: %s\n", why.c_str());
        return EXIT_BAD_CALL;
    }
    int code = run_command(command);
    // A lock the server dropped meanwhile kept nobody out while the command ran.
    if (!area_lock_held(lock, &why)) std::fprintf(stderr, "klock: %s\n", why.c_str());
    area_lock_release(&lock);
    return code;
}
