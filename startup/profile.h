// The profile reader (KESTREL.PRO) and the area definitions it and the
// board's area control file give.
#pragma once

#include <string>

enum { EXIT_USAGE = 1, EXIT_PROFILE = 2, EXIT_CANNOT_OPEN = 28, EXIT_AREA_MEMORY = 32 };

// Where the operator was at start: the drive (0 = A) and "\" + its current
// directory (the demonstration's RELATIVE_PATH).
extern int start_drive;
extern std::string start_dir;

// Reads the profile at `path`; sets every setting and appends the FILEAREA
// areas.  Ends the program on any error.  When the profile cannot be opened,
// `on_missing` (when given) runs after the message and before the end: the
// programs show their usage and where the model profile is.
void read_profile(const std::string& path, bool demo, void (*on_missing)() = nullptr);

// Writes the profile error and ends the program with exit code 2.
[[noreturn]] void profile_error(const std::string& file, int line, const char* reason);

// Reads one line under the profile's line rules.  Returns false at the end of
// the file; `too_long` is set for a line of 256 or more characters.
struct dos_file;
bool read_profile_line(dos_file* f, std::string& line, bool* too_long);

// "The model profile is ..." on standard output (for a start without a
// profile); the path of that profile: in the documentation directory of an
// installed tree, else in the source of a build tree.
void print_model_profile_line();
std::string model_profile_path();
