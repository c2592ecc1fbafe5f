// The process: executable's place and the command processor.
#include "platform/process.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/build.h"
#include "platform/dosfs.h"

namespace {

bool is_executable_file(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
}

// COMSPEC may name a DOS path, a host path or a program along PATH.
std::string resolve_program(const std::string& name) {
    if (name.empty()) return std::string();
    if ((name.size() >= 2 && name[1] == ':') || name[0] == '\\') {
        std::string host;
        if (dos_to_host(name, host, true) && is_executable_file(host)) return host;
        return std::string();
    }
    if (name.find('/') != std::string::npos) return is_executable_file(name) ? name : std::string();
    return proc_find_on_path(name);
}

}  // namespace

namespace {
void (*exit_hook)(int) = nullptr;
}

void proc_set_exit_hook(void (*hook)(int)) { exit_hook = hook; }

void proc_exit(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    if (exit_hook) exit_hook(code);
    std::exit(code);
}

std::string proc_find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path || name.empty()) return std::string();
    std::string p = path;
    size_t i = 0;
    while (i <= p.size()) {
        size_t j = p.find(':', i);
        if (j == std::string::npos) j = p.size();
        std::string dir = p.substr(i, j - i);
        i = j + 1;
        if (dir.empty()) dir = ".";
        std::string cand = dir + "/" + name;
        if (is_executable_file(cand)) return cand;
    }
    return std::string();
}

std::string proc_self_dir() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return std::string();
    self[n] = 0;
    std::string dir = self;
    dir.resize(dir.find_last_of('/') + 1);
    return dir;
}

std::string proc_shipped_file(const std::string& relative) {
    std::string dir = proc_self_dir();
    if (dir.empty()) return std::string();
    char real[PATH_MAX];
    struct stat st;
    if (!realpath((dir + relative).c_str(), real) || stat(real, &st) != 0) return std::string();
    return real;
}

std::string proc_exe_host_dir(const char* argv0) {
    if (!argv0 || !*argv0) return std::string();
    std::string exe = argv0;
    if (exe.find('/') == std::string::npos) {
        exe = proc_find_on_path(exe);
        if (exe.empty()) return std::string();
    }
    auto slash = exe.find_last_of('/');
    std::string dir = slash == 0 ? "/" : exe.substr(0, slash);
    char real[PATH_MAX];
    // The directory itself may be reached through links: name it as it is.
    if (dir[0] != '/' && realpath(dir.c_str(), real)) dir = real;
    return dir;
}

std::string proc_exe_dir(const char* argv0) {
    std::string dir = proc_exe_host_dir(argv0);
    if (dir.empty()) return std::string();
    std::string dos;
    if (!dos_from_host(dir, dos)) return std::string();
    if (dos.back() != '\\') dos += '\\';
    return dos;
}

bool proc_run_command(const std::string& line, int* err) {
    *err = 0;
    const char* comspec = std::getenv("COMSPEC");
    std::string prog;
    if (comspec && *comspec) {
        prog = resolve_program(comspec);
    } else if (!BUILD_DOS) {
        prog = proc_find_on_path("CMD.EXE");
        if (prog.empty()) prog = proc_find_on_path("cmd.exe");
    }
    if (prog.empty()) {
        *err = DOSERR_FILE_NOT_FOUND;
        return true;
    }
    if (BUILD_DOS && line.size() > PROC_DOS_MAX_LINE) {
        *err = 20;
        return true;
    }
    std::string cwd_host;
    std::string cur = std::string(1, char('A' + dos_get_drive())) + ":\\" + dos_getcurdir(0);
    if (!dos_to_host(cur, cwd_host, true)) cwd_host = ".";

    // Like system(): the command owns the keyboard's signals while it runs.
    struct sigaction ign {}, old_int, old_quit;
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGINT, &ign, &old_int);
    sigaction(SIGQUIT, &ign, &old_quit);

    int fds[2];
    bool have_pipe = pipe2(fds, O_CLOEXEC) == 0;
    pid_t pid = fork();
    if (pid < 0) {
        sigaction(SIGINT, &old_int, nullptr);
        sigaction(SIGQUIT, &old_quit, nullptr);
        if (have_pipe) {
            close(fds[0]);
            close(fds[1]);
        }
        *err = DOSERR_NO_MEMORY;
        return true;
    }
    if (pid == 0) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
            sigaction(s, &dfl, nullptr);
        if (chdir(cwd_host.c_str()) != 0) {
            // Stay where we are; the command sees the program's directory.
        }
        const char* args[] = {prog.c_str(), "/c", line.c_str(), nullptr};
        execv(prog.c_str(), const_cast<char* const*>(args));
        int e = errno;
        if (have_pipe) {
            ssize_t w = write(fds[1], &e, sizeof e);
            (void)w;
        }
        _exit(127);
    }
    int exec_errno = 0;
    if (have_pipe) {
        close(fds[1]);
        ssize_t n;
        do n = read(fds[0], &exec_errno, sizeof exec_errno);
        while (n < 0 && errno == EINTR);
        if (n != sizeof exec_errno) exec_errno = 0;
        close(fds[0]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    if (exec_errno) {
        *err = exec_errno == ENOMEM ? DOSERR_NO_MEMORY : DOSERR_FILE_NOT_FOUND;
        return true;
    }
    if (BUILD_DOS) return false;  // the DOS command processor gives no exit code
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (code != 0) {
        *err = code;
        return true;
    }
    return false;
}

namespace {

// Fixed storage: the signal handler may only read it and call unlink.
enum { CLEANUP_SLOTS = 16, CLEANUP_PATH = 4096 };
char cleanup_paths[CLEANUP_SLOTS][CLEANUP_PATH];
volatile sig_atomic_t cleanup_used[CLEANUP_SLOTS];
void (*signal_fn)() = nullptr;

void on_ending_signal(int sig) {
    if (signal_fn) signal_fn();
    for (int i = 0; i < CLEANUP_SLOTS; ++i)
        if (cleanup_used[i]) unlink(cleanup_paths[i]);
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

int proc_cleanup_add(const std::string& dospath) {
    static bool at_exit = (std::atexit(proc_cleanup_all), true);
    (void)at_exit;
    std::string host;
    if (!dos_to_host(dospath, host, false) || host.size() >= CLEANUP_PATH) return -1;
    for (int i = 0; i < CLEANUP_SLOTS; ++i) {
        if (cleanup_used[i]) continue;
        std::memcpy(cleanup_paths[i], host.c_str(), host.size() + 1);
        cleanup_used[i] = 1;
        return i;
    }
    return -1;
}

void proc_cleanup_drop(int slot) {
    if (slot >= 0 && slot < CLEANUP_SLOTS) cleanup_used[slot] = 0;
}

void proc_cleanup_all() {
    for (int i = 0; i < CLEANUP_SLOTS; ++i) {
        if (!cleanup_used[i]) continue;
        cleanup_used[i] = 0;
        unlink(cleanup_paths[i]);
    }
}

void proc_on_fatal_signal(void (*fn)()) { signal_fn = fn; }

void proc_install_signal_handlers() {
    static bool done = false;
    if (done) return;
    done = true;
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        struct sigaction sa {};
        sa.sa_handler = on_ending_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        sigaction(sig, &sa, nullptr);
    }
}

void proc_large_buffer(void* start, size_t bytes) {
    const uintptr_t huge = uintptr_t(2) << 20;
    if (bytes < 2 * huge) return;
    uintptr_t from = (reinterpret_cast<uintptr_t>(start) + huge - 1) & ~(huge - 1);
    uintptr_t to = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(huge - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

long proc_free_memory() { return sysconf(_SC_AVPHYS_PAGES) * sysconf(_SC_PAGESIZE); }

void proc_keep_freed_memory() {
    // Blocks up to 4 MB come from the heap, and up to 64 MB free at its top
    // stay there; the tables of a very large area are still mapped on their
    // own and given back when freed.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

unsigned proc_id() { return unsigned(getpid()); }
