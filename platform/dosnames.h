// Which host names the program lists, and under what name.
//
// A host name that fits 8.3 and the DOS character set is listed under its
// upper-case DOS name.  With long names switched on (the OS/2 build's
// LONG_NAMES), a name that does not fit but is a safe long name is listed
// as the host spells it.  Every other name is left out of listings.
#pragma once

#include <string>
#include <string_view>

// Whether host names that do not fit 8.3 are listed as long names.  Off at
// start; the OS/2 build's profile switches it on.
void dos_set_long_names(bool on);
bool dos_long_names();

// Whether a host name fits 8.3 and the DOS character set and names no
// device; `dos_name` gets its upper-case DOS form.
bool dos_name_fits(std::string_view host_name, std::string* dos_name);
// Whether a name is a safe long name: 1 to 255 bytes, no control byte, none
// of / \ " * : < > ? |, not "." or "..", no device name before its first
// dot, and not starting with "-".  Says nothing of whether long names are on.
bool dos_long_name_ok(std::string_view name);
// Whether a name is listed as a long name: long names on, the name does not
// fit 8.3, and it is a safe long name.
bool dos_is_long_name(std::string_view name);
// The name under which a host name is listed (its DOS name, or the long name
// as spelled); false when the listing leaves it out.
bool dos_listed_name(const std::string& host_name, std::string* listed);
// Whether a name's part before its first dot is a DOS device name (CON,
// NUL, COM1 ... in any case).
bool dos_device_name(std::string_view name);

// DOS matching: name and extension (after the last dot) are matched
// separately, without regard to case; "*" matches the rest of its part,
// "?" one character or nothing at the part's end.
bool dos_match_pattern(const char* pattern, const char* name);
