// A dry run: every change to a FILES.BBS is printed on standard output as
// a unified diff and taken as made; nothing is written.
#pragma once

#include <string>

// `label` ends the "+++" line: "C:\GAMES\FILES.BBS (after -E)".
void show_changes_instead(const std::string& label);
