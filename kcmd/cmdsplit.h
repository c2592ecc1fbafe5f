// Splitting a command line the way our command processor reads it: words
// separated by blanks, double quotes grouping (and removed), and the
// redirections <, > and >> outside quotes.  No other character is special.
#pragma once

#include <string>
#include <vector>

struct kcmd_line {
    std::vector<std::string> words;   // the program and its arguments
    std::string input;                // < file, empty when none
    std::string output;               // > or >> file, empty when none
    bool append = false;              // >> rather than >
    std::string error;                // why the line cannot be run, empty when it can
};

kcmd_line kcmd_split(const std::string& line);

// Whether a word is a DOS path that the command processor translates:
// a drive letter and a colon, or a leading backslash.
bool kcmd_is_dos_path(const std::string& word);
// Whether a word names the null device (NUL or NUL:, any case).
bool kcmd_is_nul(const std::string& word);
// The host device a DOS device name stands for, or empty when the word is
// no device: NUL, PRN, AUX, COM1-COM9, LPT1-LPT9 (the null device) and CON
// (the terminal), in any case, with or without a drive, directory, colon or
// extension, as DOS reads them.
std::string kcmd_device(const std::string& word);
