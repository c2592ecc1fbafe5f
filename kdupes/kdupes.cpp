// kdupes: files of the same content across the board's areas.
//
//   kdupes [--area N]... [--min-size BYTES] [--json] [--version]
//
// Reads the profile beside it (and the area control file it names) as
// Kestrel does, looks at every plain file of every area but the junk area
// (files without an entry too; FILES.BBS and the other files Kestrel and its
// neighbours keep beside it are left out) and reports each group of two or
// more files with the same bytes: the size, the SHA-256, and per file its
// area, its name as the host spells it and the first line of its
// description.  One file reached under two names (a hard or a symbolic link)
// is one file: its other names are shown as links of it, never as copies.
//
// Files are compared by size first; files whose size occurs more than once
// by a fast hash (XXH3) of their first and last 64 KiB; only files that are
// still alike then are read whole for their SHA-256.  The hashes are kept in
// KESTREL.HSH beside the program, keyed by device, inode, size, modification
// and status-change time, so that the next run reads only what changed.
//
// Exit 0 when there are no copies, 1 when there are, 2 on an error (a usage
// or profile error, an area or a file that could not be read: the report
// then shows what could be read).  Nothing of the board is changed.
//
// This file is the command line and the order of the run; the walk is in
// kdupes/walk, the cache in kdupes/hash_cache (with its format), hashing and
// grouping in kdupes/groups, the reports in kdupes/report.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/tables.h"
#include "core/text.h"
#include "kdupes/groups.h"
#include "kdupes/hash_cache.h"
#include "kdupes/messages.h"
#include "kdupes/progress.h"
#include "kdupes/report.h"
#include "kdupes/walk.h"
#include "platform/dosfs.h"
#include "platform/filescan.h"
#include "platform/process.h"
#include "startup/headless.h"
#include "startup/profile.h"

namespace {

struct options {
    std::vector<std::string> areas;
    int64_t min_size = 1;
    bool json = false;
};

void usage(FILE* to) {
    std::fprintf(to,
                 "Usage: kdupes [--area N]... [--min-size BYTES] [--json] [--version]\n"
                 "  Reports the files of the same content in the areas of the KESTREL.PRO beside it;\n"
                 "  changes nothing on the board.  Exit 0: no copies; 1: copies; 2: an error.\n");
}

// A start without a profile: the usage, and where to begin (as the other
// programs say it).
void show_the_way() {
    usage(stdout);
    print_model_profile_line();
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--json") {
            o.json = true;
        } else if (a == "--version") {
            std::printf("kdupes version %s\n", KESTREL_VERSION);
            return 0;
        } else if (a == "--help") {
            usage(stdout);
            return 0;
        } else if ((a == "--area" || a == "--min-size") && i + 1 < argc) {
            std::string v = argv[++i];
            if (a == "--area") {
                o.areas.push_back(v);
                continue;
            }
            char* end = nullptr;
            errno = 0;
            unsigned long long n = std::strtoull(v.c_str(), &end, 10);
            if (v.empty() || !std::isdigit(static_cast<unsigned char>(v[0])) || *end || errno || n > uint64_t(INT64_MAX)) {
                usage(stderr);
                return 2;
            }
            o.min_size = int64_t(n);
        } else {
            usage(stderr);
            return 2;
        }
    }
    int64_t started = scan_now_ns();
    proc_keep_freed_memory();
    dos_init();
    proc_install_signal_handlers();
    // The profile's questions: go on.
    std::string home;
    if (!open_headless({.argv0 = argv[0], .program = "kdupes", .failed_code = 2, .no_profile = show_the_way}, &home))
        return 2;
    for (auto& w : o.areas) {
        bool known = false;
        for (int a = 0; a < num_filearea; ++a) known = known || (filearea[a].path[0] && txt_upper(area_number(a)) == txt_upper(w));
        if (!known) {
            note("no area %s in %s", w.c_str(), profile_path.c_str());
            return 2;
        }
    }

    hash_cache cache;
    cache.home = home;
    cache.path = home + CACHE_NAME;
    cache.usable = scan_dir_writable(home);
    if (!cache.usable) note("%s cannot be written: this run keeps no hash cache", home.c_str());
    else read_cache(cache);

    // The last run's count of files tells how large the tables will be.
    dupes_board board;
    walk_areas(board, o.areas, o.min_size, cache.count + cache.count / 2);
    gather_files(board);
    size_t cached = cache.usable ? apply_cache(cache, board) : 0;

    progress p;
    p.on = scan_stderr_is_terminal();
    hasher h;
    dupe_groups found = find_groups(board, cache, h, p);
    int code = report(o.json, board, cache, found, h, cached);

    if (cache.usable) write_cache(cache, board, !o.areas.empty() || board.had_error, started);
    std::fflush(stderr);
    return code;
}
