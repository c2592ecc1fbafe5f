// Start-up values read everywhere: screen geometry, colours, the program's
// files, the batch flags, and the listing directory helper.
#pragma once

#include <cstdint>
#include <string>

#define KESTREL_VERSION "2.01"

extern int start_drive;          // drive current at start (0 = A)
extern std::string start_dir;    // "\" + its current directory at start
extern int start_mode;           // text mode at start
extern uint8_t start_attr;       // text attribute at start
extern uint8_t screen_rows;
extern int16_t area_rows, desc_rows, desc_top, list_rows;
extern uint8_t attr_active, attr_inactive, attr_bar, attr_popup, attr_popup_rev, attr_shadow;
extern bool demo_mode;
extern std::string profile_path;
extern std::string help_path;
extern bool opt_file_desc, opt_picture_size, opt_inherit, opt_sort, opt_all_subdirs, opt_all_files;
extern int index_group;
extern std::string out_dir;

// Geometry from the number of rows (cut to 50).
void derive_geometry(int rows);
// Attributes from the COL_ settings.
void derive_attributes();
// Turns a file specification into cur_dir and filespec; false (with a
// message) when its directory path is too long, and nothing changes.
bool set_listing_dir(const std::string& spec);

// Reads the command-line options (argv[1] on); returns false when the
// command line is wrong or -H asked for the usage text.
bool read_options(int argc, char** argv, bool* usage_asked);
void print_usage();

// The whole program: start-up, shell or batch, and the end.
int kestrel_main(int argc, char** argv);
