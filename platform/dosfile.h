// Files opened by DOS path, in text or binary mode.
//
// Text mode as DOS has it: a newline is written as CR LF; CR LF and a lone LF
// read as a newline; Ctrl-Z ends the text.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

struct dos_file;

// Modes as fopen's: "r", "w", "a", "r+", "w+", "a+", each optionally with
// "b" (binary) or "t" (text, the default); "w" with "x" creates a new file
// only (mode 0600), failing with DOSERR_FILE_EXISTS when the name is taken.
// Returns nullptr with dos_errno set when the file cannot be opened.
dos_file* dos_fopen(const std::string& path, const char* mode);
// The same for a host path this layer has already resolved.
dos_file* dos_fopen_host(const std::string& host, const char* mode);
// A file that comes with the programs (the manual), named by its host path
// (platform/process: proc_shipped_doc), which may lie on no drive: opened
// for reading in binary mode.
dos_file* dos_fopen_shipped(const std::string& host);
// A file of no name, gone when closed, in text mode for writing and
// reading back: a report a dry run shows instead of writing it.
dos_file* dos_fopen_nameless();
// What was written to a file so far, as it stands there (its bytes).
bool dos_fwritten(dos_file* f, std::string& text);
int dos_fclose(dos_file* f);                 // 0, or EOF when a buffered write failed
size_t dos_fread(void* buf, size_t size, size_t n, dos_file* f);
size_t dos_fwrite(const void* buf, size_t size, size_t n, dos_file* f);
int dos_fgetc(dos_file* f);
// Reads a line with its newline, at most n-1 characters, like fgets.
char* dos_fgets(char* buf, int n, dos_file* f);
int dos_fputs(const char* s, dos_file* f);
int dos_fputc(int c, dos_file* f);
int dos_fprintf(dos_file* f, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int dos_vfprintf(dos_file* f, const char* fmt, va_list ap);
int dos_fseek(dos_file* f, long offset, int whence);
long dos_ftell(dos_file* f);
bool dos_feof(dos_file* f);
bool dos_ferror(dos_file* f);
int dos_fflush(dos_file* f);
// Flushes and forces the data to the disk (DOS's commit); 0 or -1.
int dos_fcommit(dos_file* f);
// Flushes and starts putting what was written on the disk without waiting
// for it, so that a later commit has less to wait for.  A hint: errors
// show at the commit.
void dos_fstart_writeback(dos_file* f);
long dos_filelength(dos_file* f);

// An open file that closes when its owner goes (unless released first).
struct dos_file_deleter {
    void operator()(dos_file* f) const { dos_fclose(f); }
};
using dos_file_ptr = std::unique_ptr<dos_file, dos_file_deleter>;

// Fuzzing hook: false makes the flushes to the disk (commit, and the
// directory syncs of replacements) do nothing; what is written is the same.
void dos_set_durable(bool durable);
bool dos_durable();

// Test hook: the next `after` bytes written through this layer succeed, then
// writes fail as on a full disk (negative switches it off).
void dos_fault_disk_full_after(long long after);
