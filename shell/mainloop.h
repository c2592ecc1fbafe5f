// The interactive shell's main loop and the menus it offers.
#pragma once

// Runs the shell until the operator ends the program.
void main_loop();
// Builds the pull-down menus (after the profile, for the user-function labels).
void build_menus();
