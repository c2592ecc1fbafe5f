// The terminal back end of the console (used by console.cpp only).
#pragma once

#include <string>

#include "platform/console.h"

bool term_open(std::string* why, int* rows);
void term_close();
// Shows the cells (rows x 80) and the cursor; only changed cells are sent.
void term_show(const con_cell* cells, int rows, int cur_col, int cur_row, int shape);
// Reads one key as a BIOS code; -1 when `wait` is clear and none is waiting.
// TERM_RESIZED when the terminal took a size that works (80x24 or more)
// with another number of rows than shown: term_rows() gives it.
enum { TERM_RESIZED = -2 };
int term_read_key(bool wait);
int term_rows();
void term_beep();
void term_suspend();
void term_resume();

// Test hook: runs the key decoder on a terminal of the given type whose input
// is `in` (bytes written by the test) and whose output goes to `out`.
#include <cstdio>
bool term_attach_for_test(FILE* in, FILE* out, const char* type);

// Without colours (a monochrome terminal, NO_COLOR): whether cells of this
// attribute are shown in reverse video.
void term_mono_reverse(uint8_t attr, bool on);
