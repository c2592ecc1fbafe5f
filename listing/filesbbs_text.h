// The text of FILES.BBS as this program writes it: entry lines, the whole
// table's text in pieces, and one entry put into another area's text.  All
// of it in memory: nothing here touches a disk.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/tables.h"

// How a file's lines end: a file with no CR LF in it (every line ending in
// LF) keeps LF; a file of CR LF lines, CR LF.  In a file with both, the
// lines written as they stood keep their own ends and the others end in
// CR LF (see own_ends).
enum line_ends { ENDS_CRLF, ENDS_LF, ENDS_OWN };
line_ends line_ends_of(std::string_view text);
void append_line_end(std::string& out, line_ends ends);
// In a file whose lines end both ways, each line of the new text that
// stood in the file keeps the end it had there: lines of the same text
// take the ends in the order they stood.  The new text is made with CR LF;
// `give` takes the CR out where the line stood with LF alone.
struct own_ends {
    explicit own_ends(const std::string& base);
    // A new pass over the text, which starts with `taken`: the base's own
    // first bytes, put as they stand.
    void restart(std::string_view taken = {});
    void give(std::string& piece);

  private:
    void count(std::string_view text);
    std::unordered_map<std::string, std::vector<bool>> lf_alone_;  // only texts with an LF-alone line
    std::unordered_map<std::string, size_t> used_;
};

// Text with "\n" line ends as it goes to disk.
void append_dos_lines(std::string& out, const char* text, line_ends ends);
// An entry's line: what stood before its description as it stood, or the
// name padded to 12 columns and one blank, then the description (a name
// without a description alone).
void append_entry_line(std::string& out, const char* name, const char* desc, const char* lead, line_ends ends);
// How long a description the entry's line has room for within
// MAX_FILESBBS_LINE, after its name or lead.
size_t entry_line_room(const char* name, const char* lead);

// Whether a text ends with a line end.
inline bool ends_in_line_end(const std::string& s) { return !s.empty() && s.back() == '\n'; }

// Text handed on piece by piece, in order; the receiver returns false when
// it wants no more.
using text_sink = std::function<bool(std::string_view)>;
using text_source = std::function<void(const text_sink&)>;

// The whole table's text in pieces of some 64 KiB: a large table is never
// held as one text beside the table and the text it was read from.  From
// entry `from` on (the header only with the first); *next, when given,
// holds the entry that follows each piece while it is handed on.
// In a file of both ends, `own` (restarted by the caller) gives the lines theirs.
void whole_table_pieces(const text_sink& put, line_ends ends, tbl_count from = 0, tbl_count* next = nullptr,
                        own_ends* own = nullptr);

// How much of the whole table's text is the start of `base`, in whole
// pieces: `bytes` of text, up to entry `entries`.
struct same_start {
    size_t bytes = 0;
    tbl_count entries = 0;
    bool whole = false;  // the text is `base`, byte for byte
};
// `known`: a start of the text already known to be the base's.  A start
// without an entry is never kept (the text from entry 0 on has the header).
same_start whole_table_against(const std::string& base, line_ends ends, same_start known = same_start{},
                               own_ends* own = nullptr);

// Starts of the table's text known to be the base's, while the rows before
// them stay as they are.
struct known_starts {
    std::vector<same_start> marks;
    same_start best() const;
    void add(const same_start& m);
    // Rows from `first` on changed.
    void changed_from(tbl_count first);
    void clear() { marks.clear(); }
};

// A source's text whole, `size` bytes long when known (0: not known).
std::string source_text(const text_source& source, size_t size);

// The length and hash of each piece of a text as it was written: enough to
// tell whether the file still holds that text, without the text itself.
struct piece_sum {
    size_t size;
    size_t hash;
};
using piece_sums = std::vector<piece_sum>;
// A source that notes its pieces' sums as they pass (`sums` made anew each
// time it runs).
text_source summed(const text_source& source, piece_sums& sums);
// Whether `text` is, piece by piece, the text whose sums these are.
bool matches_sums(const std::string& text, const piece_sums& sums);
// Whether a source's text is `text`, byte for byte (it stops at the first
// difference).
bool same_text(const text_source& source, const std::string& text);

// Copies the target's lines with the one entry (and the lines that go with
// it) put in its place.  Lines other than the entry's own are kept as they
// stand, with their own ends; the entry's end as the file's.
std::string one_entry_text(const std::string& text, const std::string& name, const std::string& desc,
                           const std::string& extra, const std::string& lead);
