// Atom feeds (RFC 4287) of the board's new files, for feed readers: one
// entry per file that is there, its description as the entry's text and,
// with --base-url, the file itself as the entry's enclosure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "klist/formats.h"

// What every id of a run is made from.  Ids are name-based UUIDs, the same
// from run to run: a feed's from the machine's name, the host directory of
// the board's first drive and the feed's selection; an entry's from its
// area's number, the machine's name and the file's name, size and
// modification time (a file replaced is a new entry; the board's name is in
// no id, so that naming the board anew changes none).
struct atom_source {
    std::string host_name;
    std::string drive_root;
};

// "urn:uuid:..." of a feed: of the whole board (an empty selection), or of
// what `selection` names ("area 3", "group 2").
std::string atom_feed_id(const atom_source& source, std::string_view selection);

// A feed's head.  Texts are the board's bytes.
struct atom_feed {
    std::string id;
    std::string title;
    std::string author;
    std::string page;        // the web page of the same files (a relative link), or empty
    int64_t updated_ns = 0;  // its newest file's time
};
std::string atom_start(const atom_feed& feed);
// Appends an entry per file of the area that is there and changed after
// `newer_than_ns`; the latest of their times and *newest_ns is left in
// *newest_ns.
void atom_entries(std::string& out, const list_area& area, const atom_source& source, int64_t newer_than_ns,
                  int64_t* newest_ns);
std::string atom_end();

// The media type of a file by its name's extension (application/zip ...;
// application/octet-stream for one not known).
const char* media_type(std::string_view name);
// Appends board text as XML (character data, or an attribute's value in
// double quotes): UTF-8 as the JSON has it, markup escaped, every character
// XML 1.0 cannot hold written as U+FFFD.
void append_xml_text(std::string& out, std::string_view board_text);
