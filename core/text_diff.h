// A unified diff of two texts, as `diff -u` prints it, for a person to
// read: what a dry run would change, what a run of the history changed.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// How a line (without its end) is shown: the caller's encoding for the
// terminal, control bytes made harmless.
using line_shower = std::function<std::string(std::string_view line)>;

// The "---" and "+++" lines with the labels, then hunks with three lines of
// context; empty when the texts are the same.  Lines are compared with
// their ends.  A change too large to work out line by line in good time is
// shown as one hunk: the old lines, then the new.
std::string unified_diff(std::string_view before, std::string_view after, const std::string& from_label,
                         const std::string& to_label, const line_shower& shown);
