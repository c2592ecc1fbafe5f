// Links to the board's files: the base URL and the files' addresses.
#include "klist/links.h"

#include <cstdint>

namespace {

// Checks and normalises the base URL, then builds directory and file addresses below it.
// read_base_url tests scheme, characters and host, and leaves a base that ends in a slash.
// directory_url adds percent-encoded segments to such a base, each closed by a slash, and file_url
// puts the last name after its result. The builders check nothing themselves, so they rely on that
// order and on the closing slash.
bool unreserved(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// The characters a URL holds as they stand (RFC 3986): unreserved, the
// delimiters and "%" of an escape; no blank, control or other byte.
bool url_character(uint8_t c) {
    return unreserved(c) || std::string_view(":/?#[]@!$&'()*+,;=%").find(char(c)) != std::string_view::npos;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool all_digits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

bool read_base_url(std::string_view text, std::string& base, std::string& why) {
    static const std::string_view schemes[] = {"http", "https", "gopher", "gemini"};
    size_t colon = text.find("://");
    // Without "://" the scheme stays empty, so the lookup fails and colon never serves as an
    // offset further down.
    std::string scheme(text.substr(0, colon == std::string_view::npos ? 0 : colon));
    for (char& c : scheme) c = lower(c);
    bool known = false;
    for (std::string_view s : schemes) known = known || scheme == s;
    if (colon == std::string_view::npos || !known) {
        why = "--base-url takes an http, https, gopher or gemini URL (scheme://host/path), not \"" + std::string(text) + "\"";
        return false;
    }
    for (char c : text)
        if (!url_character(uint8_t(c))) {
            why = "--base-url holds a character a URL cannot hold as it stands (write it %-encoded)";
            return false;
        }
    if (text.find_first_of("?#") != std::string_view::npos) {
        why = "--base-url cannot hold a query or a fragment: the files' names follow it";
        return false;
    }
    // The authority: [userinfo@]host[:port], the host perhaps an IPv6
    // literal in brackets.
    std::string_view rest = text.substr(colon + 3);
    std::string_view authority = rest.substr(0, rest.find('/'));
    // User info goes first, so that its colon is not taken for the port's: "me:pw@host:70" leaves
    // "host:70".
    size_t at = authority.rfind('@');
    std::string_view host_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
    std::string_view host = host_port, port;
    // A bracketed literal has colons of its own, so the port is looked for only after "]":
    // "[::1]:8080" gives host "[::1]" and port "8080". Anything but a colon there empties the
    // host, which the test below refuses.
    if (!host_port.empty() && host_port[0] == '[') {
        size_t close = host_port.find(']');
        host = close == std::string_view::npos ? std::string_view() : host_port.substr(0, close + 1);
        if (close != std::string_view::npos && close + 1 < host_port.size()) {
            if (host_port[close + 1] != ':') host = std::string_view();
            port = host_port.substr(close + 2);
        }
    } else if (size_t c = host_port.find(':'); c != std::string_view::npos) {
        host = host_port.substr(0, c);
        port = host_port.substr(c + 1);
    }
    // An unclosed bracket arrives here as an empty host. An empty port passes, as all_digits holds
    // for empty text.
    if (host.empty() || host == "[]" || !all_digits(port)) {
        why = "--base-url needs a host (scheme://host/path): \"" + std::string(text) + "\"";
        return false;
    }
    base = scheme + std::string(text.substr(colon));
    if (base.back() != '/') base += '/';
    return true;
}

void append_path_segment(std::string& out, std::string_view segment) {
    static const char hex[] = "0123456789ABCDEF";
    for (char ch : segment) {
        // Unsigned, because a negative char would give a negative index into hex; byte 0xC3
        // becomes "%C3".
        uint8_t c = uint8_t(ch);
        if (unreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
}

std::string directory_url(const std::string& base, char drive, bool drive_segment,
                          const std::vector<std::string>& components) {
    std::string url = base;
    if (drive_segment) {
        url += lower(drive);
        url += '/';
    }
    for (const std::string& c : components) {
        // A slash inside a component becomes "%2F", so only the slash added next separates
        // segments.
        append_path_segment(url, c);
        url += '/';
    }
    return url;
}

std::string file_url(const std::string& directory, std::string_view host_name) {
    std::string url = directory;
    // No separator is added here: directory must already end in a slash.
    append_path_segment(url, host_name);
    return url;
}
