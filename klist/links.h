// Links to the board's files in web pages and feeds: the base URL the
// operator gives (--base-url) and each file's address below it, which is
// the file's host path below its drive's root.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The base as every link starts with it: an http, https, gopher or gemini
// URL with a host, its scheme in lower case and a slash at its end.  False
// with the reason when `text` is no such URL (or holds a query, a fragment
// or a character no URL holds as it stands).
bool read_base_url(std::string_view text, std::string& base, std::string& why);

// Appends a path segment with every byte but RFC 3986's unreserved
// characters (letters, digits, "-", ".", "_", "~") written as %XX: a name's
// UTF-8 or other bytes as they are, "/" and "%" included.
void append_path_segment(std::string& out, std::string_view segment);

// The address of an area's directory, ending in a slash: the base, the
// drive's letter in lower case when the board maps more than one drive,
// then the directory's components below the drive's root as the host
// spells them.
std::string directory_url(const std::string& base, char drive, bool drive_segment,
                          const std::vector<std::string>& components);
// The address of a file in that directory, named as the host spells it.
std::string file_url(const std::string& directory, std::string_view host_name);
