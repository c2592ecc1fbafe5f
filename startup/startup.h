// Program entry: where the operator was, the demonstration flag, the
// command line.
#pragma once

#include <cstdint>
#include <string>

#include "core/settings.h"
#include "ui/screen.h"


extern int start_drive;          // drive current at start (0 = A)
extern std::string start_dir;    // "\" + its current directory at start

// The screen's attributes from the COL_ settings.
void derive_attributes();

// Reads the command-line options (argv[1] on); returns false when the
// command line is wrong or -H asked for the usage text.
bool read_options(int argc, char** argv, bool* usage_asked);
void print_usage();
// "The model profile is ..." on standard output; the path of that profile.
void print_model_profile_line();
std::string model_profile_path();

// The whole program: start-up, shell or batch, and the end.
int kestrel_main(int argc, char** argv);
