// The interactive shell's main loop and the menus it offers.
#pragma once

// What the layers below ask of the shell, installed at its start: the
// repaint of ui/screen.h and the area chooser of ops/erase_move.h.
void install_shell_hooks();
// Runs the shell until the operator ends the program.
void main_loop();
// Builds the pull-down menus (after the profile, for the user-function labels).
void build_menus();
