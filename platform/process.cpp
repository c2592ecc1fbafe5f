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
#include <sys/syscall.h>
#include <ctime>
#include <sys/wait.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/build.h"
#include "platform/dosfs.h"
#include "platform/fd_io.h"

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

std::string proc_shipped_doc(const std::string& name) {
    std::string p = proc_shipped_file(name);
    return p.empty() ? proc_shipped_file("../share/doc/kestrel/" + name) : p;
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

namespace {

// The process group of the detached command running now (0: none): a
// signal that ends the program ends it too.
volatile sig_atomic_t detached_group = 0;

struct run_mode {
    bool detached = false;  // own session, standard input from the null device
    bool quiet = false;     // output to the null device too
    int limit_s = 0;
    bool (*cancel)() = nullptr;
};

// Waits for the child; a detached one is ended, with all it started, at
// the time limit or when the caller cancels.  *stopped is the error number
// then, else 0.
int wait_child(pid_t pid, const run_mode& m, int* stopped) {
    *stopped = 0;
    int status = 0;
    if (!m.detached) {
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    }
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) break;
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        double spent = double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) / 1e9;
        if (!*stopped && m.limit_s > 0 && spent >= m.limit_s) *stopped = PROC_ERR_TIME_LIMIT;
        if (!*stopped && m.cancel && m.cancel()) *stopped = PROC_ERR_CANCELLED;
        if (*stopped) {
            kill(-pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        struct timespec nap = {0, 20 * 1000 * 1000};
        nanosleep(&nap, nullptr);
    }
    // Whatever it left running in its group goes with it.
    kill(-pid, SIGKILL);
    detached_group = 0;
    return status;
}

bool run_command(const std::string& line, int* err, const run_mode& m) {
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
    // A detached command has no keyboard: the program keeps them, and ends
    // the command when one ends it.
    struct sigaction ign {}, old_int, old_quit;
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    if (!m.detached) {
        sigaction(SIGINT, &ign, &old_int);
        sigaction(SIGQUIT, &ign, &old_quit);
    }
    auto restore_signals = [&] {
        if (m.detached) return;
        sigaction(SIGINT, &old_int, nullptr);
        sigaction(SIGQUIT, &old_quit, nullptr);
    };

    int fds[2];
    bool have_pipe = pipe2(fds, O_CLOEXEC) == 0;
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        restore_signals();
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
        for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
            sigaction(s, &dfl, nullptr);
        if (m.detached) {
            setsid();
            int null = open("/dev/null", O_RDWR);
            if (null >= 0) {
                dup2(null, 0);
                if (m.quiet) {
                    dup2(null, 1);
                    dup2(null, 2);
                }
                if (null > 2) close(null);
            }
        }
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
        // Returns at the exec: by then the child leads a session of its own.
        close(fds[1]);
        ssize_t n = fd_read(fds[0], &exec_errno, sizeof exec_errno);
        if (n != sizeof exec_errno) exec_errno = 0;
        close(fds[0]);
    }
    if (m.detached) detached_group = pid;
    int stopped = 0;
    int status = wait_child(pid, m, &stopped);
    restore_signals();
    if (stopped) {
        *err = stopped;
        return true;
    }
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

}  // namespace

bool proc_run_command(const std::string& line, int* err) { return run_command(line, err, run_mode{}); }

bool proc_run_detached(const std::string& line, int* err, int limit_s, bool quiet, bool (*cancel)()) {
    run_mode m;
    m.detached = true;
    m.quiet = quiet;
    m.limit_s = limit_s;
    m.cancel = cancel;
    return run_command(line, err, m);
}

namespace {

// Fixed storage: the signal handler may only read it and make the calls
// that are safe there.
enum { CLEANUP_SLOTS = 16, CLEANUP_PATH = 4096 };
char cleanup_paths[CLEANUP_SLOTS][CLEANUP_PATH];
volatile sig_atomic_t cleanup_used[CLEANUP_SLOTS];
volatile sig_atomic_t cleanup_dir[CLEANUP_SLOTS];
void (*signal_fn)() = nullptr;

// Empties the directory open as `fd` with only calls that are safe in a
// signal handler; links are removed, never followed.  `depth` bounds the
// descent (and the stack).
void empty_dir(int fd, int depth) {
    alignas(8) char buf[4096];
    for (;;) {
        long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
        if (n <= 0) return;
        bool removed = false;
        for (long off = 0; off < n;) {
            struct entry {
                uint64_t ino;
                int64_t off;
                unsigned short reclen;
                unsigned char type;
                char name[1];
            };
            const entry* e = reinterpret_cast<const entry*>(buf + off);
            off += e->reclen;
            const char* nm = e->name;
            if (nm[0] == '.' && (nm[1] == 0 || (nm[1] == '.' && nm[2] == 0))) continue;
            if (unlinkat(fd, nm, 0) == 0) {
                removed = true;
                continue;
            }
            if (depth <= 0) continue;
            int sub = openat(fd, nm, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) continue;
            empty_dir(sub, depth - 1);
            close(sub);
            if (unlinkat(fd, nm, AT_REMOVEDIR) == 0) removed = true;
        }
        // Entries removed while reading: read the directory again from its start.
        if (removed) lseek(fd, 0, SEEK_SET);
    }
}

void remove_private(int i) {
    if (!cleanup_dir[i]) {
        unlink(cleanup_paths[i]);
        return;
    }
    int fd = open(cleanup_paths[i], O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        empty_dir(fd, 16);
        close(fd);
    }
    rmdir(cleanup_paths[i]);
}

void on_ending_signal(int sig) {
    if (detached_group > 0) kill(-pid_t(detached_group), SIGKILL);
    if (signal_fn) signal_fn();
    for (int i = 0; i < CLEANUP_SLOTS; ++i)
        if (cleanup_used[i]) remove_private(i);
    signal(sig, SIG_DFL);
    raise(sig);
}

int cleanup_add_host(const std::string& host, bool dir) {
    static bool at_exit = (std::atexit(proc_cleanup_all), true);
    (void)at_exit;
    if (host.size() >= CLEANUP_PATH) return -1;
    for (int i = 0; i < CLEANUP_SLOTS; ++i) {
        if (cleanup_used[i]) continue;
        std::memcpy(cleanup_paths[i], host.c_str(), host.size() + 1);
        cleanup_dir[i] = dir;
        cleanup_used[i] = 1;
        return i;
    }
    return -1;
}

int cleanup_add(const std::string& dospath, bool dir) {
    std::string host;
    if (!dos_to_host(dospath, host, false)) return -1;
    return cleanup_add_host(host, dir);
}

}  // namespace

int proc_cleanup_add(const std::string& dospath) { return cleanup_add(dospath, false); }
int proc_cleanup_add_dir(const std::string& dospath) { return cleanup_add(dospath, true); }
int proc_cleanup_add_host(const std::string& host) { return cleanup_add_host(host, false); }

void proc_cleanup_drop(int slot) {
    if (slot >= 0 && slot < CLEANUP_SLOTS) cleanup_used[slot] = 0;
}

void proc_cleanup_all() {
    for (int i = 0; i < CLEANUP_SLOTS; ++i) {
        if (!cleanup_used[i]) continue;
        cleanup_used[i] = 0;
        remove_private(i);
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

std::string proc_host_name() {
    char host[256] = "";
    if (gethostname(host, sizeof host - 1) != 0 || !host[0]) return "localhost";
    return host;
}
