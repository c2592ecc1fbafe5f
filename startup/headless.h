// A board opened without a screen: the start of the programs beside the
// shell (kcheck, klist, kdupes), of the benchmarks and of the tests.
#pragma once

#include <string>

// What becomes of an area control file the profile names that is not there.
enum missing_areactl {
    AREACTL_MISSING_ENDS,        // the program ends with its message, as in the shell
    AREACTL_MISSING_LEFT_UNREAD  // the program reports it itself (kcheck checks the rest of the board)
};

// What a start without a screen reads.  Left at its defaults it reads
// nothing: settings and tables stay at their defaults (the benchmarks, the
// tests).  With `argv0` it reads the KESTREL.PRO beside that program and
// the area control file the profile names, as the shell's start does.
struct headless_start {
    int rows = 25;                    // of the scripted console
    const char* argv0 = nullptr;      // the program whose KESTREL.PRO is read; null: none
    const char* program = "";         // its name, before its messages
    int failed_code = 2;              // its exit code when the profile or the area file is wrong
    void (*no_profile)() = nullptr;   // a start without a profile: its usage, and where to begin
    missing_areactl if_areactl_missing = AREACTL_MISSING_ENDS;
};

// The scripted console and the screen's geometry and colours, the settings
// and tables at their defaults, and no shell to repaint or to choose an
// area; then, with `argv0`, the profile and the area control file, every
// question of theirs (and of what the program reads later) answered Y.
// False, said on the error stream, when the program's directory lies on no
// drive of KESTREL_DRIVES.  `home`, when given, is set to the program's
// directory (a DOS path ending in a backslash).  dos_init comes first.
bool open_headless(const headless_start& start, std::string* home = nullptr);
