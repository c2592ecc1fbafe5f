// The profile reader.
#include "startup/areactl.h"
#include "startup/profile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/tables.h"
#include "platform/process.h"
#include "platform/dosfile.h"
#include "platform/build.h"
#include "platform/dosnames.h"
#include "ui/window.h"
#include "core/settings.h"
#include "core/text.h"

// Reads the profile into the settings. read_profile sets the defaults, then takes one line at a
// time, upper-cases its keyword and passes it to handle, which finds the handler in a table. The
// handlers share one reader, which holds the current line, its word count and its place for
// messages. Lines take effect in file order, so RELATIVE_PATH must stand above the FILEAREA lines
// that lean on it. A bad line ends the program through profile_error, so no handler has to undo
// anything.
int start_drive = 2;
// Must begin with a backslash, because RELATIVE_PATH in demo mode puts it straight after the
// drive's colon.
std::string start_dir = "\\";

namespace {

// Decimal number as atoi reads it: blanks, a sign, the leading digits.
long read_number(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    // Digits are taken only while the value is below 100000000, so the result is at most 999999999
    // and fits a 32-bit long. Text without digits gives 0, and "12abc" gives 12.
    long v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && v < 100000000) v = v * 10 + (s[i++] - '0');
    return neg ? -v : v;
}

// The line being handled and the checks the handlers have in common. line, words and lineno must
// be set before a handler runs, since the checks trust words and do not count again.
struct reader {
    std::string file;
    int lineno = 0;
    std::string line;
    int words = 0;
    bool demo = false;

    // Being noreturn, it lets choice end without a return value and lets code after a check count
    // on what was checked.
    [[noreturn]] void fail(const char* reason) const { profile_error(file, lineno, reason); }
    std::string word2() const { return txt_word(line, 2); }
    // No line holds anywhere near that many words, so this is everything after the keyword.
    std::string rest() const { return txt_subword(line, 2, 1 << 20); }
    void need_exact(int n, const char* reason) const {
        if (words != n) fail(reason);
    }
    void need_least(int n, const char* reason) const {
        if (words < n) fail(reason);
    }
    void flag(bool& target, const char* reason) const {
        need_exact(2, reason);
        std::string w = word2();
        // Only the exact words pass; "01" or "yes" is an error, and target keeps its value until
        // the word is accepted.
        if (w != "0" && w != "1") fail(reason);
        target = w == "1";
    }
    // One word of `names` (in any case): its index.
    template <size_t N>
    int choice(const char* const (&names)[N], const char* missing, const char* wrong) const {
        // The index returned is stored as the setting itself, so the order of names has to match
        // the setting's values. The names must be in upper case, as the word is converted before
        // comparing.
        need_exact(2, missing);
        std::string w = txt_upper(word2());
        for (size_t i = 0; i < N; ++i)
            if (w == names[i]) return int(i);
        fail(wrong);
    }
    void colour(uint8_t& target) const {
        need_exact(2, "Invalid color definition");
        // Keeps the low byte: 263 becomes 7, and a word without digits becomes 0.
        target = uint8_t(read_number(word2()) & 0xFF);
    }
};

// Takes a line such as USER_FUNC_3 "View log" C:\LIST.COM: the digit picks the slot, the quoted
// text is the label and the rest is the command.
void user_func(reader& r, const std::string& keyword) {
    const char* bad_number = "You must specify a function number from '0' to '9'";
    // The prefix has 10 characters, so the digit is at index 10 and nothing may follow it.
    if (keyword.size() != 11 || keyword[10] < '0' || keyword[10] > '9') r.fail(bad_number);
    int n = keyword[10] - '0';
    size_t q = r.line.find('"');
    if (q == std::string::npos) r.fail("Could not find first double-quote in user-function");
    size_t close = r.line.find('"', q + 1);
    // A missing second quote is reported with the same message as a label over 40 characters.
    if (close == std::string::npos || close - q - 1 > 40) r.fail("User-function description is too long");
    std::string label = r.line.substr(q + 1, close - q - 1);
    user_func_label[n] = txt_left(label, 40, ' ');
    size_t p = close + 1;
    while (p < r.line.size() && r.line[p] == ' ') ++p;
    // With nothing after the closing quote, p equals the line's length and the command is empty.
    user_func_cmd[n] = r.line.substr(p);
}

void index_group(reader& r, const std::string& keyword) {
    // The prefix has 15 characters, so the digit is at index 15. It indexes index_groups directly,
    // from 1 to 9, and element 0 is not set here.
    if (keyword.size() != 16 || keyword[15] < '1' || keyword[15] > '9')
        r.fail("You must specify a group number from '1' to '9'");
    index_groups[keyword[15] - '0'] = r.rest();
}

// The keywords and what each does with its line.
struct keyword {
    const char* name;
    void (*handle)(reader& r);
};

// Names are in upper case and compared whole, so ARCHIVER and ARCHIVER_EXT cannot be mistaken for
// each other, and the order of the entries does not matter.
const keyword keywords[] = {
    {"FILEAREA", [](reader& r) {
        filearea_line(r.line, r.file, r.lineno);
    }},
    {"AREACTL", [](reader& r) {
        // In demo mode the line is passed over before any check, so even a malformed one does no
        // harm there.
        if (r.demo) return;
        r.need_exact(2, "You must specify the path/filename for the AREACTL file");
        if (r.word2().size() > 80) r.fail("Path is too long to handle");
        AREACTL = r.word2();
    }},
    {"RELATIVE_PATH", [](reader& r) {
        if (r.demo) {
            // The drive counts from A, so 2 and "\" give "C:\", which needs no further backslash.
            // The path on the line itself is ignored in demo mode.
            std::string rel = std::string(1, char('A' + start_drive)) + ":" + start_dir;
            if (rel.back() != '\\') rel += '\\';
            RELATIVE_PATH = rel;
            return;
        }
        r.need_least(2, "You must specify a complete relative pathname");
        std::string w = r.word2();
        if (w.size() < 2 || w[1] != ':') r.fail("The relative path must start with a drive spec");
        if (w.size() > 80) r.fail("Path is too long to handle");
        RELATIVE_PATH = w;
    }},
    {"ARCHIVER", [](reader& r) {
        r.need_least(2, "You must specify the path/filename for the ARCHIVER file");
        // The whole rest of the line is kept, so a command may carry arguments; the FN_ keywords
        // accept a single word.
        ARCHIVER = r.rest();
    }},
    {"ARCHIVER_EXT", [](reader& r) {
        r.need_least(2, "You must specify various file extensions for the ARCHIVER");
        ARCHIVER_EXT = txt_upper(r.rest());
    }},
    {"EDITOR", [](reader& r) {
        r.need_least(2, "You must specify the path/filename for the EDITOR file");
        EDITOR = r.rest();
    }},
    {"BROWSER", [](reader& r) {
        r.need_least(2, "You must specify the path/filename for the BROWSER");
        BROWSER = r.rest();
    }},
    {"PICVIEWER", [](reader& r) {
        r.need_least(2, "You must specify the path/filename for the PICVIEWER file");
        PICVIEWER = r.rest();
    }},
    {"PICVIEWER_EXT", [](reader& r) {
        r.need_least(2, "You must specify various file extensions for the PICVIEWER");
        PICVIEWER_EXT = txt_upper(r.rest());
    }},
    {"GIF_TO_JPG", [](reader& r) {
        r.need_least(2, "You must specify the path/filename for the GIF to JPG converter");
        GIF_TO_JPG = r.rest();
    }},
    {"JPG_TO_GIF", [](reader& r) {
        r.need_least(2, "You must specify the path/filename for the JPG to GIF converter");
        JPG_TO_GIF = r.rest();
    }},
    {"GIF_COMPRESS", [](reader& r) {
        r.need_least(2, "You must specify the path/filename for the GIF compressor");
        GIF_COMPRESS = r.rest();
    }},
    {"FN_PKUNZIP", [](reader& r) {
        r.need_exact(2, "You must specify the path/filename for PKUNZIP");
        FN_PKUNZIP = r.word2();
    }},
    {"FN_ARJ", [](reader& r) {
        r.need_exact(2, "You must specify the path/filename for ARJ");
        FN_ARJ = r.word2();
    }},
    {"FN_LHARC", [](reader& r) {
        r.need_exact(2, "You must specify the path/filename for LHARC");
        FN_LHARC = r.word2();
    }},
    {"FN_ARCHIVE", [](reader& r) {
        r.need_exact(2, "You must specify the path/filename for the archive unpacker");
        FN_ARCHIVE = r.word2();
    }},
    {"UNPACK_TIME_LIMIT", [](reader& r) {
        r.need_exact(2, "Invalid UNPACK_TIME_LIMIT definition");
        long v = read_number(r.word2());
        // Checked as a long before the cast, so a large number is refused, not wrapped into the
        // range.
        if (v < 1 || v > 3600) r.fail("UNPACK_TIME_LIMIT is out of range");
        UNPACK_TIME_LIMIT = int16_t(v);
    }},
    {"DESC_FORMAT", [](reader& r) {
        r.need_exact(2, "Invalid description format");
        DESC_FORMAT = int16_t(read_number(r.word2()));
    }},
    {"DIZ_REPLACE", [](reader& r) {
        r.need_exact(2, "You must specify ALL or EMPTY for DIZ_REPLACE");
        std::string w = txt_upper(r.word2());
        if (w == "ALL") DIZ_REPLACE = DIZ_ALL;
        else if (w == "EMPTY") DIZ_REPLACE = DIZ_EMPTY;
        else r.fail("DIZ_REPLACE was not one of:  ALL, EMPTY");
    }},
    {"COL_ACTIVE", [](reader& r) {
        r.colour(COL_ACTIVE);
    }},
    {"COL_INACTIVE", [](reader& r) {
        r.colour(COL_INACTIVE);
    }},
    {"COL_BACKGROUND", [](reader& r) {
        r.colour(COL_BACKGROUND);
    }},
    {"COL_POPUP_FORE", [](reader& r) {
        r.colour(COL_POPUP_FORE);
    }},
    {"COL_POPUP_BACK", [](reader& r) {
        r.colour(COL_POPUP_BACK);
    }},
    {"COL_POPUP_REV", [](reader& r) {
        r.colour(COL_POPUP_REV);
    }},
    {"MAX_FILESBBS_LINE", [](reader& r) {
        r.need_exact(2, "Invalid MAX_FILESBBS_LINE definition");
        long v = read_number(r.word2());
        if (v < 26 || v > 1024) r.fail("MAX_FILESBBS_LINE is out of range");
        MAX_FILESBBS_LINE = int16_t(v);
    }},
    {"EQUATE_SIMILAR_EXT", [](reader& r) {
        r.flag(EQUATE_SIMILAR_EXT, "You must specify a '0' or '1' for equating file extensions");
    }},
    {"JPG_RECOMPRESS", [](reader& r) {
        r.flag(JPG_RECOMPRESS, "You must specify a '0' or '1' for JPG recompress");
    }},
    {"HISTORY_DAYS", [](reader& r) {
        r.need_exact(2, "Invalid HISTORY_DAYS definition");
        std::string w = r.word2();
        long v = read_number(w);
        // read_number would stop at the first odd character and take "30x" as 30, so the word
        // itself is checked as well; that also refuses a sign.
        if (w.find_first_not_of("0123456789") != std::string::npos || v < 0 || v > 3650)
            r.fail("HISTORY_DAYS is out of range (0 to 3650)");
        HISTORY_DAYS = int(v);
        // Records that the profile named a value, which the number alone cannot show.
        HISTORY_DAYS_GIVEN = true;
    }},
    {"BACKUP_FILESBBS", [](reader& r) {
        r.flag(BACKUP_FILESBBS, "You must specify a '0' or '1' for FILES.BBS auto-backup");
    }},
    {"CONFIRM_ERASE", [](reader& r) {
        r.flag(CONFIRM_ERASE, "You must specify a '0' or '1' for CONFIRM_ERASE");
    }},
    {"QUALITY_FILE", [](reader& r) {
        const char* reason = "You must specify a single character for QUALITY_FILE";
        if (r.words > 2) r.fail(reason);
        if (r.words == 2) {
            std::string w = r.word2();
            if (w.size() != 1) r.fail(reason);
            QUALITY_FILE = w[0];
        } else {
            // The keyword alone is allowed and switches the character off.
            QUALITY_FILE = 0;
        }
    }},
    {"TOUCH_ON_MOVE", [](reader& r) {
        r.flag(TOUCH_ON_MOVE, "You must specify a '0' or '1' for TOUCH_ON_MOVE");
    }},
    {"SORT_ORDER", [](reader& r) {
        static const char* const names[] = {"NAME", "EXT", "DATE", "SIZE"};
        SORT_ORDER = r.choice(names, "You must specify a sort order of:  NAME, EXT, DATE, SIZE",
                                     "Sort order was not one of:  NAME, EXT, DATE, SIZE");
    }},
    {"SWAP_MODE", [](reader& r) {
        static const char* const names[] = {"NOSWAP", "DISK", "XMS"};
        SWAP_MODE = r.choice(names, "You must specify a valid swap mode",
                                    "Swap mode was not one of:  NOSWAP, DISK, XMS");
    }},
    {"CHARSET", [](reader& r) {
        static const char* const names[] = {"AUTO", "CP437", "UTF8"};
        CHARSET = r.choice(names, "You must specify a character set of:  AUTO, CP437, UTF8",
                                  "Character set was not one of:  AUTO, CP437, UTF8");
    }},
    {"LONG_NAMES", [](reader& r) {
        r.flag(LONG_NAMES, "You must specify a '0' or '1' for LONG_NAMES");
        // The word is still checked in the DOS build, but the setting stays off there.
        // dos_set_long_names gets the value after this, so both agree.
        if (BUILD_DOS) LONG_NAMES = false;
        dos_set_long_names(LONG_NAMES);
    }},
    {"JUNK_FILEAREA", [](reader& r) {
        r.need_exact(2, "You must specify a valid filearea number");
        if (r.word2().size() > 9) r.fail("You must specify a valid filearea number");
        // Upper case, as set_number stores the area numbers, so that the two can be compared
        // directly.
        JUNK_FILEAREA = txt_upper(r.word2());
    }},
    {"FN_JUNK_LOG", [](reader& r) {
        r.need_exact(2, "You must specify the path/filename for the JUNK.LOG file");
        FN_JUNK_LOG = txt_upper(r.word2());
    }},
    {"FN_UL_LOG", [](reader& r) {
        if (r.demo) return;
        r.need_exact(2, "You must specify the path/filename for the UL.LOG file");
        FN_UL_LOG = txt_upper(r.word2());
        // Opened only to learn whether it is there. The warning is skipped if JUNK_FILEAREA is
        // "-1" by now, so that line has to stand above this one to have an effect.
        dos_file* f = dos_fopen(*FN_UL_LOG, "r");
        if (f) dos_fclose(f);
        else if (JUNK_FILEAREA != "-1")
            error_box(EB_ASK, "WARNING:  Upload log file, %s, does not exist.", FN_UL_LOG->c_str());
    }},
    {"FILEIDEX_FN_HEADER", [](reader& r) {
        r.need_exact(2, "You must specify the path/filename for FILEIDEX Header");
        FILEIDEX_FN_HEADER = r.word2();
    }},
    {"BOARD_NAME", [](reader& r) {
        r.need_least(2, "You must specify the board's name for BOARD_NAME");
        BOARD_NAME = r.rest();
    }},
};

// Handles one line; false when the keyword is unknown.
bool handle(reader& r, const std::string& kw) {
    for (const keyword& k : keywords)
        if (kw == k.name) {
            k.handle(r);
            return true;
        }
    // These keywords carry a digit, so only their prefix is compared. A bare USER_FUNC_ also comes
    // here and gets the message about the number, not the one for an unknown keyword.
    if (kw.compare(0, 10, "USER_FUNC_") == 0) {
        user_func(r, kw);
        return true;
    }
    if (kw.compare(0, 15, "FILEIDEX_GROUP_") == 0) {
        index_group(r, kw);
        return true;
    }
    return false;
}

}  // namespace

// Callers go on as if this never returns, so proc_exit must end the program.
void profile_error(const std::string& file, int line, const char* reason) {
    std::fprintf(stderr, "Error reading profile %s line number %d\n", file.c_str(), line);
    std::fprintf(stderr, "%s\n", reason);
    std::fprintf(stderr, "Aborting...\n");
    proc_exit(EXIT_PROFILE);
}

// False only at the end of the file with nothing read: an empty line gives true, and so does a
// last line without a line feed.
bool read_profile_line(dos_file* f, std::string& line, bool* too_long) {
    line.clear();
    *too_long = false;
    int c;
    bool any = false;
    size_t len = 0;
    while ((c = dos_fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (len < 256) line += char(c);
        ++len;
        // The longest line accepted has 255 bytes. After too_long a caller must stop, because the
        // next call would return the remainder as a line of its own.
        if (len >= 256) {
            *too_long = true;
            break;  // the rest of the line is never looked at
        }
    }
    // A NUL byte ends the text of the line, as it would for a string reader.
    size_t nul = line.find('\0');
    if (nul != std::string::npos) line.resize(nul);
    return any;
}

void read_profile(const std::string& path, bool demo, void (*on_missing)()) {
    dos_file* f = dos_fopen(path, "r");
    if (!f) {
        std::fprintf(stderr, "Cannot open input file: %s\n", path.c_str());
        // The callback may print its help and return; the program ends either way.
        if (on_missing) on_missing();
        proc_exit(EXIT_CANNOT_OPEN);
    }
    dos_file_ptr closer{f};
    settings_defaults();
    reader r;
    r.file = path;
    r.demo = demo;
    std::string raw;
    bool too_long = false;
    while (read_profile_line(f, raw, &too_long)) {
        ++r.lineno;
        if (too_long) r.fail("Line was too long.");
        r.line = txt_strip(raw, 'B', ' ');
        if (r.line.empty()) continue;
        size_t blank = r.line.find(' ');
        size_t kw_end = blank == std::string::npos ? r.line.size() : blank;
        // Only the keyword is changed; paths, labels and descriptions after it keep their case.
        for (size_t i = 0; i < kw_end; ++i)
            r.line[i] = ascii_upper(r.line[i]);
        std::string kw = r.line.substr(0, kw_end);
        // In demo mode *FILEAREA is a live line: it loses its star and is read as FILEAREA, while
        // a normal start skips it as a comment.
        if (demo && kw == "*FILEAREA") {
            r.line.erase(0, 1);
            kw.erase(0, 1);
        } else if (r.line[0] == '*' || r.line[0] == '%') {
            continue;
        }
        // Counted after the star is gone and before handle, whose checks depend on it.
        r.words = txt_words(r.line);
        // Demo mode passes over unknown keywords, but a known one with bad values still ends the
        // program.
        if (!handle(r, kw) && !demo) r.fail("Unknown keyword found");
    }
    // Worked out after the last line, so it follows the profile's value or the default. The limits
    // 26 and 1024 give 13 and 1011.
    max_desc_len = MAX_FILESBBS_LINE - 13;
}

// Where the model profile is: in the documentation directory of an installed
// tree, else the one in the source of a build tree.
#ifndef KESTREL_SOURCE_PROFILE
#define KESTREL_SOURCE_PROFILE "../doc/KESTREL.PRO"
#endif
// Tries the installed place, then the source tree, and otherwise builds a path without checking
// it, so the caller gets a name to print even when no file is there.
std::string model_profile_path() {
    std::string p = proc_shipped_file("../share/doc/kestrel/KESTREL.PRO");
    if (p.empty()) p = proc_shipped_file(KESTREL_SOURCE_PROFILE);
    if (p.empty()) {
        // Where the package puts it, though it was left out here.
        std::string bin = proc_self_dir();
        // Dropping the last slash lets the next step cut off the directory's own name: /usr/bin/
        // leads to /usr/share/doc/kestrel/KESTREL.PRO. A lone "/" is kept.
        if (bin.size() > 1) bin.pop_back();
        p = bin.substr(0, bin.find_last_of('/') + 1) + "share/doc/kestrel/KESTREL.PRO";
    }
    return p;
}

void print_model_profile_line() {
    std::printf("The model profile is %s; copy it beside the program and edit it (README: Pointing it at a real board)\n",
                model_profile_path().c_str());
}
