// The pull-down menus.
#pragma once

// Runs the menu bar; the chosen action code, or 0.
int run_menus();
