// The process: where the executable lies, and outside programs run through
// the command processor.
#pragma once

#include <string>

// The DOS directory (with a trailing backslash) of the executable as it was
// invoked: argv[0], or the first match along PATH when it names no directory.
// A symlink counts as the executable's place.  Empty when that directory lies
// on no mapped drive.
std::string proc_exe_dir(const char* argv0);
// The same directory as a host path (empty when the program cannot be found).
std::string proc_exe_host_dir(const char* argv0);

// Runs "COMSPEC /c <line>" in the host directory of the current DOS directory
// and waits for it.  Returns true when the run failed, with the error number
// in *err: 2 when the command processor cannot be found, 20 when the DOS
// build's line is longer than 123 characters, 8 when no process can be made;
// the OS/2 build also counts a non-zero exit code as a failure (the code is
// the error number).
bool proc_run_command(const std::string& line, int* err);

// Runs "COMSPEC /c <line>" as proc_run_command does, but away from the
// terminal: in a session of its own (no controlling terminal, so nothing it
// starts can ask the operator for anything), standard input from the null
// device, and with `quiet` its output to the null device too.  The command
// and everything it starts end after `limit_s` seconds (0: no limit) or when
// `cancel` (polled while it runs; may be null) says so; *err is then
// PROC_ERR_TIME_LIMIT or PROC_ERR_CANCELLED.  A signal that ends the program
// ends the command too.
bool proc_run_detached(const std::string& line, int* err, int limit_s, bool quiet, bool (*cancel)());
enum { PROC_ERR_TIME_LIMIT = -2, PROC_ERR_CANCELLED = -3 };

// The longest command line the DOS build can pass.
enum { PROC_DOS_MAX_LINE = 123 };

// Looks a program name up along PATH; empty when it is not found.
std::string proc_find_on_path(const std::string& name);

// A file that comes with the programs, looked for from the directory of the
// running executable itself (links resolved): "kunzip" beside it in a build
// tree, "../lib/kestrel/kunzip" in an installed one.  The host path, empty
// when nothing is there.
std::string proc_shipped_file(const std::string& relative);
// A document that comes with the programs: beside the executable itself in
// a build tree ("KESTREL.DOC"), else in the package's documentation
// directory ("../share/doc/kestrel/KESTREL.DOC").  Empty when neither is there.
std::string proc_shipped_doc(const std::string& name);
// The host directory of the running executable itself, links resolved, with
// a trailing slash.
std::string proc_self_dir();

// Ends the program with an exit code.  Tests and fuzz targets may install a
// hook that is called instead (it must not return: it throws).
[[noreturn]] void proc_exit(int code);
void proc_set_exit_hook(void (*hook)(int code));

// Files that must not outlive the program: removed when a signal (TERM,
// HUP, INT, QUIT or a crash) ends it, and at exit (proc_cleanup_all runs
// then).  The path is a DOS path; returns a slot for proc_cleanup_drop, -1
// when the table is full.
int proc_cleanup_add(const std::string& dospath);
// The same for a private directory: it goes with everything in it (links
// removed, never followed).
int proc_cleanup_add_dir(const std::string& dospath);
// The same for a file named by its host path.
int proc_cleanup_add_host(const std::string& host);
void proc_cleanup_drop(int slot);
// Removes every file still registered (at exit).
void proc_cleanup_all();
// An async-signal-safe function run when a signal ends the program, before
// the files are removed (the console's restore).
void proc_on_fatal_signal(void (*fn)());
// Installs the handlers once; later calls do nothing.
void proc_install_signal_handlers();

// This process's number.
unsigned proc_id();
// The machine's name ("localhost" when it has none).
std::string proc_host_name();
// Tells the host that a large buffer about to be filled will be used whole
// (so that it is mapped in large pages where the host offers them).  Only a
// hint: nothing changes in what the buffer holds.
void proc_large_buffer(void* start, size_t bytes);
// Free memory of the machine in bytes.
long proc_free_memory();

// Keeps memory the program freed for its next use, rather than handing it
// back to the host at once: a run over a thousand areas builds and drops
// the same tables for each.
void proc_keep_freed_memory();
