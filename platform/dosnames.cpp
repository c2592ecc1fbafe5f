// Which host names the program lists, and under what name.
#include "platform/dosnames.h"

#include <algorithm>
#include <cstring>

namespace {

// Decides whether a host file name is shown to the DOS side and in what spelling, and matches
// names against DOS wildcards. A name is tried as 8.3 first and as a long name only if that fails
// and this switch is on, so a fitting name comes out upper-cased either way. Both tests refuse
// device names. The matcher does not consult the switch.
bool long_names_on = false;

char up(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

const char* const reserved_names[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",  "COM3", "COM4", "COM5",
                                      "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2",  "LPT3", "LPT4", "LPT5",
                                      "LPT6", "LPT7", "LPT8", "LPT9", "CLOCK$"};

bool dos_char_ok(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= 'a' && c <= 'z') return true;
    if (c >= '0' && c <= '9') return true;
    // strchr also finds the terminating null of its string, so a zero byte has to be ruled out
    // separately.
    return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

}  // namespace

void dos_set_long_names(bool on) { long_names_on = on; }
bool dos_long_names() { return long_names_on; }

bool dos_device_name(std::string_view name) {
    // Without a dot, find gives npos and min turns that into the whole length. "nul.txt" is judged
    // by "nul".
    std::string_view base = name.substr(0, std::min(name.find('.'), name.size()));
    // Device names are short: a longer base is none of them.
    if (base.empty() || base.size() > 6) return false;
    for (const char* r : reserved_names) {
        size_t n = std::strlen(r);
        if (n != base.size()) continue;
        size_t i = 0;
        while (i < n && up(base[i]) == r[i]) ++i;
        if (i == n) return true;
    }
    return false;
}

bool dos_name_fits(std::string_view n, std::string* dos_name) {
    if (n.empty() || n.size() > 12) return false;
    size_t dot = n.find('.');
    size_t base = dot == std::string::npos ? n.size() : dot;
    // An empty base refuses names such as ".profile", and also "." and "..".
    if (base == 0 || base > 8) return false;
    if (dot != std::string::npos) {
        size_t ext = n.size() - dot - 1;
        // Refuses "A." (empty extension) and "A.B.C" (second dot).
        if (ext == 0 || ext > 3 || n.find('.', dot + 1) != std::string::npos) return false;
    }
    for (size_t i = 0; i < n.size(); ++i)
        if (i != dot && !dos_char_ok(static_cast<unsigned char>(n[i]))) return false;
    if (dos_device_name(n)) return false;
    // Written only on success; a refused name leaves the caller's string as it was.
    if (dos_name) {
        dos_name->assign(n);
        for (auto& c : *dos_name) c = up(c);
    }
    return true;
}

bool dos_long_name_ok(std::string_view n) {
    if (n.empty() || n.size() > 255 || n == "." || n == ".." || n[0] == '-') return false;
    // Taken as unsigned char: where char is signed, bytes from 0x80 up would be negative and fail
    // the control test.
    for (unsigned char c : n) {
        if (c < 0x20 || c == 0x7F) return false;
        switch (c) {
        case '/': case '\\': case '"': case '*': case ':': case '<': case '>': case '?': case '|':
            return false;
        default:
            break;
        }
    }
    return !dos_device_name(n);
}

bool dos_is_long_name(std::string_view n) {
    return long_names_on && !dos_name_fits(n, nullptr) && dos_long_name_ok(n);
}

bool dos_listed_name(const std::string& host_name, std::string* listed) {
    if (dos_name_fits(host_name, listed)) return true;
    if (!long_names_on || !dos_long_name_ok(host_name)) return false;
    if (listed) *listed = host_name;
    return true;
}

bool dos_match_pattern(const char* pattern, const char* name) {
    // DOS matching: name and extension are matched separately; "*" matches
    // the rest of its part, "?" one character or nothing at the part's end.
    auto split = [](const char* s, std::string& b, std::string& e) {
        // The last dot divides, so "a.tar.gz" becomes "a.tar" and "gz".
        const char* dot = std::strrchr(s, '.');
        if (dot) {
            b.assign(s, dot - s);
            e = dot + 1;
        } else {
            b = s;
            e.clear();
        }
    };
    auto part = [](const std::string& p, const std::string& s) {
        size_t i = 0, k = 0;
        for (; i < p.size(); ++i) {
            // Whatever follows "*" in the part is ignored: "A*B" matches "AXC".
            if (p[i] == '*') return true;
            if (p[i] == '?') {
                if (k < s.size()) ++k;
                continue;
            }
            if (k >= s.size() || up(p[i]) != up(s[k])) return false;
            ++k;
        }
        // Leftover characters fail the match: "AB" does not match "ABC".
        return k == s.size();
    };
    std::string pb, pe, nb, ne;
    // Splitting at the dot would tear these two apart, so they match any pattern made only of
    // wildcards and dots.
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
        for (const char* p = pattern; *p; ++p)
            if (*p != '*' && *p != '?' && *p != '.') return false;
        return true;
    }
    split(pattern, pb, pe);
    split(name, nb, ne);
    // A pattern without a dot has an empty extension, so "*" alone matches
    // only names without one, as DOS has it.
    if (!std::strchr(pattern, '.')) return part(pb, nb) && ne.empty();
    // "*.*" also matches "README", since "*" accepts an empty extension.
    return part(pb, nb) && part(pe, ne);
}

