// Running outside programs with the screen handed over to them.
#pragma once

#include <string>

// Runs a command line through the command processor with the screen handed
// over to it; returns true when it failed, with the error number in *err.
bool run_outside_command(const std::string& line, int* err);
