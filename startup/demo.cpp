// The demonstration as the package starts it.
#include "startup/demo.h"

#include <cstdio>
#include <string>

#include "platform/dosfs.h"
#include "platform/owncopy.h"
#include "platform/process.h"

// Where the demonstration lies in a build tree: the source's demo/.
#ifndef KESTREL_SOURCE_DEMO
#define KESTREL_SOURCE_DEMO "../demo"
#endif

namespace {

// The board that came with the programs and its profile: the package's,
// else the source tree's beside a build.
bool find_shipped_board(std::string* board, std::string* profile) {
    *board = proc_shipped_file("../share/doc/kestrel/demo-board");
    if (!board->empty()) {
        *profile = *board + "/KESTREL.PRO";
        return host_is_file(*profile);
    }
    *board = proc_shipped_file(std::string(KESTREL_SOURCE_DEMO) + "/board");
    *profile = proc_shipped_file(std::string(KESTREL_SOURCE_DEMO) + "/KESTREL.PRO");
    return !board->empty() && !profile->empty();
}

}  // namespace

shipped_demo start_shipped_demo(const char* argv0) {
    std::string home = proc_exe_host_dir(argv0);
    if (!home.empty() && host_is_file(home + "/KESTREL.PRO")) return DEMO_NOT_SHIPPED;
    std::string board, profile;
    if (!find_shipped_board(&board, &profile)) return DEMO_NOT_SHIPPED;
    std::string cache = host_cache_dir();
    if (cache.empty()) {
        std::fprintf(stderr, "Kestrel: neither XDG_CACHE_HOME nor HOME is set: no place for the demonstration board\n");
        return DEMO_REFUSED;
    }
    std::string copy = cache + "/kestrel/demo";
    // The drive map is a list split at ';'.
    if (copy.find(';') != std::string::npos) {
        std::fprintf(stderr, "Kestrel: %s holds a ';', which KESTREL_DRIVES cannot map\n", copy.c_str());
        return DEMO_REFUSED;
    }
    std::string extra[2] = {profile, proc_shipped_doc("KESTREL.DOC")};
    std::string why;
    if (!host_lay_own_copy(board, copy, extra, extra[1].empty() ? 1 : 2, &why) || !host_chdir(copy)) {
        std::fprintf(stderr, "Kestrel: cannot lay out the demonstration board: %s\n", why.empty() ? copy.c_str() : why.c_str());
        return DEMO_REFUSED;
    }
    host_set_env("KESTREL_DRIVES", "C=" + copy);
    std::string kcmd = proc_shipped_file("kcmd");
    if (kcmd.empty()) kcmd = proc_shipped_file("../lib/kestrel/kcmd");
    if (!kcmd.empty()) host_set_env("COMSPEC", kcmd);
    dos_init();
    return DEMO_LAID;
}
