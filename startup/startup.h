// Program entry: the command line, and the whole program.
#pragma once

#include <cstdint>
#include <string>

#include "core/settings.h"
#include "ui/screen.h"

// Reads the command-line options (argv[1] on); returns false when the
// command line is wrong or -H asked for the usage text.
bool read_options(int argc, char** argv, bool* usage_asked);
void print_usage();

// The whole program: start-up, shell or batch, and the end.
int kestrel_main(int argc, char** argv);
