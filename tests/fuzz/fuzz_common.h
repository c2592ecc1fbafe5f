// Shared set-up of the fuzz targets: a drive over a scratch directory, the
// scripted console, settings at their defaults, and program ends turned into
// exceptions so that one run can go on to the next input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "core/tables.h"
#include "listing/filesbbs_read.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/dosfs.h"
#include "platform/process.h"
#include "ui/window.h"
#include "core/settings.h"
#include "startup/headless.h"

struct program_ended {
    int code;
};

inline void throw_exit(int code) { throw program_ended{code}; }

// The host directory of drive C: for this fuzz run.
inline const std::string& fuzz_dir() {
    static std::string dir = [] {
        // In memory where the machine has it, and without flushes to the
        // disk: the fuzzer tries inputs, not disks.
        char shm[] = "/dev/shm/kestrel-fuzz-XXXXXX", tmp[] = "/tmp/kestrel-fuzz-XXXXXX";
        const char* made = mkdtemp(shm);
        if (!made) made = mkdtemp(tmp);
        std::string d = made;
        dos_set_durable(false);
        // Nor other writers: a last line without its end is one to read at
        // once, not one another program is still writing.
        filesbbs_settle_ms = 0;
        // The scratch drive goes when the run ends.
        static std::string to_remove = d;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(to_remove, ec);
        });
        setenv("KESTREL_DRIVES", ("C=" + d).c_str(), 1);
        dos_init();
        proc_set_exit_hook(throw_exit);
        return d;
    }();
    return dir;
}

inline void fuzz_write(const std::string& name, const uint8_t* data, size_t size) {
    FILE* f = std::fopen((fuzz_dir() + "/" + name).c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}

// Fresh settings and an empty board for one input; keys run out as Esc.
inline void fuzz_fresh() {
    fuzz_dir();
    open_headless({});
    long_line_warned = false;
    defer_update = update_pending = false;
    while (Pu_save.top >= 0) Pu_save.pop();
}

// Program ends that a bad input may rightly cause.
inline void fuzz_allowed_end(int code) {
    if (code != 1 && code != 2 && code != 14 && code != 28 && code != 32 && code != 65 && code != 69) std::abort();
}
