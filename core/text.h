// Word and column helpers used by every reader of the program's files.
// Positions count from 1.  No result is longer than 1025 characters, except
// that txt_subword may give 1026.
#pragma once

#include <optional>
#include <string>

enum { TXT_MAX = 1025 };

std::string txt_substr(const std::string& text, int start, int length, char fill);
std::string txt_left(const std::string& text, int n, char fill);
std::string txt_right(const std::string& text, int n, char fill);
// option 'B' both ends, 'L'/'l' the start, 'T'/'t' the end; anything else nothing.
std::string txt_strip(const std::string& text, char option, char ch);
// Words n to n + count - 1 (blank-separated) with everything between them.
std::string txt_subword(const std::string& text, int n, int count);
std::string txt_word(const std::string& text, int n);
// ASCII letters in upper case; every other character and key as it is.
constexpr int ascii_upper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }
// The text in upper case (ASCII letters).
std::string txt_upper(std::string text);
// Whether a file name's extension (the text after its last dot) is one of
// a list's (ARCHIVER_EXT, PICVIEWER_EXT).  A long name's is compared as a
// whole word without regard to case; an 8.3 name's as it always was, as
// part of the list's text.
bool ext_listed(const std::string& name, const std::optional<std::string>& list);
// Number of words separated by blanks and tabs.
int txt_words(const std::string& text);
// Position where the phrase starts on word boundaries, or 0.
int txt_wordpos(const std::string& phrase, const std::string& text);
