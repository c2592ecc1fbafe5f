// Atom feeds of the board's new files.
#include "klist/atom.h"

#include "core/settings.h"
#include "klist/uuid.h"
#include "platform/charset.h"
#include "platform/cp437.h"

namespace {

// The namespace of every id klist makes.
const uuid_bytes klist_namespace = {0x41, 0xa3, 0x9f, 0xd7, 0x41, 0xe7, 0x46, 0x54,
                                    0x97, 0xb8, 0xb2, 0x96, 0x9c, 0x62, 0xc2, 0xf9};

// The parts of a name, each ended by a NUL, which no part holds.
std::string id_name(std::initializer_list<std::string_view> parts) {
    // The NUL after each part keeps the borders in the name: "ab", "c" and "a", "bc" would
    // otherwise both give "abc" and share an id. An empty part still adds its NUL.
    std::string name;
    for (std::string_view p : parts) {
        name += p;
        name += '\0';
    }
    return name;
}

// A version 5 UUID is a hash of namespace and name, so equal names give equal ids in every run. A
// change to the namespace, the parts or their order gives every entry a new id, and feed readers
// would show them all as new.
std::string urn(const std::string& name) { return "urn:uuid:" + uuid_text(uuid_v5(klist_namespace, name)); }

// ASCII only and free of the locale; bytes above 0x7F stay as they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// XML 1.0's characters: tab, line feed, carriage return, U+0020 to U+D7FF,
// U+E000 to U+FFFD and U+10000 on (no surrogate reaches here: the text is
// well-formed UTF-8).
bool xml_character(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           c >= 0x10000;
}

// The element's name is written as it stands, so it must be a valid XML name; only the text is
// escaped.
void element(std::string& out, const char* name, std::string_view board_text) {
    out += '<';
    out += name;
    out += '>';
    append_xml_text(out, board_text);
    out += "</";
    out += name;
    out += ">\n";
}

void time_element(std::string& out, const char* name, int64_t ns) {
    out += '<';
    out += name;
    out += '>';
    out += iso_local_time(ns);
    out += "</";
    out += name;
    out += ">\n";
}

}  // namespace

// Converts first and escapes after, one character at a time. Both kinds of quotes are escaped, so
// the same function serves attribute values and character data.
void append_xml_text(std::string& out, std::string_view board_text) {
    std::string utf8;
    append_utf8_from_board_text(utf8, board_text);
    std::string_view s = utf8;
    size_t i = 0;
    while (i < s.size()) {
        char32_t c;
        size_t n = utf8_sequence(s.substr(i), &c);
        if (!n) {  // never: the text was made UTF-8 above
            c = 0xFFFD;
            n = 1;
        }
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        // Written as references, so that a reader's line-end and attribute
        // normalisation keeps them.
        case '\r': out += "&#13;"; break;
        case '\t': out += "&#9;"; break;
        default:
            // The replacement is encoded anew, while a good character is copied as its own n
            // bytes. A U+0001 in a description, for instance, becomes U+FFFD, as one such
            // character would make the whole feed ill-formed.
            if (!xml_character(c)) char_encode(0xFFFD, CS_UTF8, out);
            else out.append(s.data() + i, n);
        }
        i += n;
    }
}

// The result points to a string literal, so it stays valid and is not to be freed.
const char* media_type(std::string_view name) {
    static const struct {
        const char* ext;
        const char* type;
    } types[] = {
        {"zip", "application/zip"},  {"gif", "image/gif"},       {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},      {"png", "image/png"},       {"txt", "text/plain"},
        {"pdf", "application/pdf"},  {"arj", "application/x-arj"}, {"lzh", "application/x-lzh"},
        {"lha", "application/x-lzh"}, {"rar", "application/vnd.rar"}, {"7z", "application/x-7z-compressed"},
        {"gz", "application/gzip"},  {"tar", "application/x-tar"}, {"mp3", "audio/mpeg"},
    };
    // The last dot counts: "A.TAR.GZ" gives "gz" and so application/gzip. A name without a dot, or
    // ending in one, matches no row and gets the general type.
    size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        std::string ext;
        for (char c : name.substr(dot + 1)) ext += lower(c);
        for (const auto& t : types)
            if (ext == t.ext) return t.type;
    }
    return "application/octet-stream";
}

// The leading "feed" keeps these names apart from those of entries, which begin with "entry".
std::string atom_feed_id(const atom_source& source, std::string_view selection) {
    return urn(id_name({"feed", source.host_name, source.drive_root, selection}));
}

// Leaves the feed element open; the entries and then atom_end must follow. The head already holds
// the newest time, so a caller that learns it from atom_entries has to make the entries first, in
// a string of their own.
std::string atom_start(const atom_feed& feed) {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\">\n";
    out += "<id>" + feed.id + "</id>\n";
    element(out, "title", feed.title);
    time_element(out, "updated", feed.updated_ns);
    out += "<author><name>";
    append_xml_text(out, feed.author);
    out += "</name></author>\n";
    out += "<generator version=\"" KESTREL_VERSION "\">Kestrel klist</generator>\n";
    if (!feed.page.empty()) {
        out += "<link rel=\"alternate\" type=\"text/html\" href=\"";
        append_xml_text(out, feed.page);
        out += "\"/>\n";
    }
    return out;
}

void atom_entries(std::string& out, const list_area& area, const atom_source& source, int64_t newer_than_ns,
                  int64_t* newest_ns) {
    for (const list_file& f : area.files) {
        // The limit itself is left out: with a limit of 100, a file of time 100 is skipped and one
        // of 101 is written.
        if (f.missing || f.mtime_ns <= newer_than_ns) continue;
        // Only raised, never set anew, so one variable can be carried through all the areas. The
        // caller must give it a starting value.
        if (f.mtime_ns > *newest_ns) *newest_ns = f.mtime_ns;
        out += "<entry>\n<id>";
        // Size and time are part of the name, so a file replaced under its old name gets a new id.
        // The area's number is too, so one file listed in two areas makes two entries.
        out += urn(id_name({"entry", area.number, source.host_name, f.name, std::to_string(f.size),
                            std::to_string(f.mtime_ns)}));
        out += "</id>\n";
        element(out, "title", f.name);
        time_element(out, "updated", f.mtime_ns);
        out += "<category term=\"";
        append_xml_text(out, area.number);
        out += "\" label=\"";
        append_xml_text(out, area.description);
        out += "\"/>\n";
        auto lines = area.desc(f);
        // The summary is the first line of the description, and the content below repeats it with
        // the rest. A file without a description gets no summary, but an empty content element.
        if (!lines.empty()) element(out, "summary", lines[0]);
        out += "<content type=\"text\">";
        // The line feed goes between lines, not after the last: two lines give one.
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i) out += '\n';
            append_xml_text(out, lines[i]);
        }
        out += "</content>\n";
        // Without an address there is nothing to fetch, and the entry stays a description alone.
        if (!f.href.empty()) {
            out += "<link rel=\"enclosure\" type=\"";
            out += media_type(f.name);
            out += "\" length=\"" + std::to_string(f.size) + "\" href=\"";
            append_xml_text(out, f.href);
            out += "\"/>\n";
        }
        out += "</entry>\n";
    }
}

std::string atom_end() { return "</feed>\n"; }
