// File areas: FILEAREA lines of the profile, the path rules, and the board's
// area control file.
#include "startup/areactl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/tables.h"
#include "platform/charset.h"
#include "platform/process.h"
#include "platform/dosfile.h"
#include "ui/window.h"
#include "startup/profile.h"
#include "core/settings.h"
#include "core/text.h"

namespace {

// Fills the table of file areas from FILEAREA lines of the profile and from the area control file.
// Both build the area in row num_filearea, the first one not yet counted, and raise the count when
// it is complete. The table is grown right after that, so a free row is ready for the next area.
// Number and short description lie in the row itself, while path and long description are heap
// copies the row owns, freed when replaced. Errors end in profile_error, which does not come back.
void set_number(int row, const std::string& w) {
    std::snprintf(filearea[row].number, sizeof filearea[row].number, "%s", txt_upper(w).c_str());
}

// The screen and FILEIDEX.LST keep the first 40 bytes; the file lists the
// whole text.
void set_desc(int row, const std::string& d) {
    std::snprintf(filearea[row].desc, sizeof filearea[row].desc, "%s", d.substr(0, 40).c_str());
    // Only a text over 40 bytes gets a heap copy; for a shorter one whole_desc is null and desc
    // holds it all.
    char* whole = d.size() > 40 ? heap_text(d, "Storage exhausted.") : nullptr;
    std::free(filearea[row].whole_desc);
    filearea[row].whole_desc = whole;
}

}  // namespace

// Takes a path with a drive letter as it is and puts RELATIVE_PATH before the others, so that
// setting has to be read before the areas that need it. The limit of 80 counts the path as
// written, before a closing backslash is added.
void area_path_rule(int row, const std::string& p, const std::string& file, int lineno) {
    std::string result;
    if (p.size() >= 2 && p[1] == ':') {
        if (p.size() > 80) profile_error(file, lineno, "Path is too long to handle");
        result = p;
    } else {
        if (RELATIVE_PATH.size() + p.size() > 80) profile_error(file, lineno, "Path + RELATIVE_PATH is too long");
        // Exactly one side must bring the backslash at the joint: "C:\BBS\" with "GAMES" and
        // "C:\BBS" with "\GAMES" both give C:\BBS\GAMES\, while two backslashes or none are
        // errors.
        bool rel_ends = !RELATIVE_PATH.empty() && RELATIVE_PATH.back() == '\\';
        bool p_starts = !p.empty() && p[0] == '\\';
        if (rel_ends && p_starts)
            profile_error(file, lineno, "Your RELATIVE_PATH ends in a '\\' but this path starts with a '\\'");
        if (!rel_ends && !p_starts)
            profile_error(file, lineno, "Neither RELATIVE_PATH ends in a '\\' nor this path starts with a '\\'");
        result = RELATIVE_PATH + p;
    }
    if (result.empty() || result.back() != '\\') result += '\\';
    result = txt_upper(result);
    char* copy = heap_text(result, "Storage exhausted.");
    std::free(filearea[row].path);
    filearea[row].path = copy;
}

void filearea_line(const std::string& line, const std::string& file, int lineno) {
    // The keyword counts as the first word, so number, path and at least one word of description
    // must follow it.
    if (txt_words(line) < 4) profile_error(file, lineno, "Format of filearea statement is: FILEAREA NUMBER PATH DESC");
    std::string number = txt_word(line, 2);
    if (number.size() > 9) profile_error(file, lineno, "Number of characters in AREA name is too large");
    int row = num_filearea;
    set_number(row, number);
    area_path_rule(row, txt_word(line, 3), file, lineno);
    // The large word count simply means the rest of the line.
    set_desc(row, txt_subword(line, 4, 1 << 20));
    ++num_filearea;
    if (num_filearea >= max_filearea && !filearea_grow())
        profile_error(file, lineno, "Machine storage exhausted in getting FILEAREA.");
    if (num_filearea >= MAX_FILEAREA) profile_error(file, lineno, "The maximum number of fileareas is 1024");
}

std::string filearea_text(const std::string& number, const std::string& path, const std::string& desc) {
    if (number.empty() || number.size() > 9 || number.find_first_of(" \t") != std::string::npos) return std::string();
    if (path.empty() || path.size() > 80 || path.find_first_of(" \t") != std::string::npos) return std::string();
    std::string d = desc;
    // A line feed left in the description would end the line early when it is read back.
    for (char& c : d)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    // Stripped before the cut, so that leading blanks use up none of the 40 bytes, and again after
    // it, because the cut can leave a blank at the end, which the profile reader would drop.
    d = txt_strip(d, 'B', ' ');
    d.resize(utf8_cut_point(d, 40));
    d = txt_strip(d, 'T', ' ');
    if (d.empty()) return std::string();
    return "FILEAREA " + number + " " + path + " " + d;
}

void read_area_control(const std::string& path) {
    dos_file* f = dos_fopen(path, "r");
    if (!f) {
        std::fprintf(stderr, "\nCannot open input file: %s\n", path.c_str());
        std::fprintf(stderr, "If you are trying KESTREL for the first time, specify the demo mode:\n");
        std::fprintf(stderr, "KESTREL -DEMO\n");
        std::fprintf(stderr, "This allows basic testing of the program without setting up the profile.\n");
        proc_exit(EXIT_CANNOT_OPEN);
    }
    dos_file_ptr closer{f};
    bool open_area = false;
    int lineno = 0;
    std::string raw;
    bool too_long = false;
    // Reads path and lineno by reference, so each message names the line being handled at that
    // moment.
    auto fail = [&](const char* reason) { profile_error(path, lineno, reason); };
    while (read_profile_line(f, raw, &too_long)) {
        ++lineno;
        if (too_long) fail("Line was too long.");
        std::string line = txt_strip(raw, 'B', ' ');
        if (line.empty() || line[0] == '%') continue;
        std::string kw = txt_upper(txt_word(line, 1));
        int words = txt_words(line);
        // The same row from AREA to END, since the count rises only at END; the lines between may
        // come in any order.
        int row = num_filearea;
        if (kw == "AREA" || kw == "FILEAREA") {
            if (open_area) fail("Previous AREA definition was not finished");
            if (words != 2) fail("Must have two words on AREA line");
            std::string number = txt_word(line, 2);
            if (number.size() > 9) fail("Number of characters in AREA name is too large");
            set_number(row, number);
            open_area = true;
        } else if (kw == "FILEINFO" || kw == "DESC") {
            // Takes at most 32 words, where a FILEAREA line takes all that follow.
            set_desc(row, txt_subword(line, 2, 32));
        } else if (kw == "DOWNLOAD") {
            if (words != 2) fail("Path incorrectly defined for FILEAREA");
            area_path_rule(row, txt_word(line, 2), path, lineno);
        } else if (kw == "FILELIST") {
            // The board's own list file: the listing always uses FILES.BBS in
            // the download directory, so the line is checked and passed over.
            if (words != 2) fail("Path incorrectly defined for FILEAREA");
        } else if (kw == "UPLOAD" || kw == "FILEBARRICADE" || kw == "FILEMENUNAME" || kw == "FILEOVERRIDE" ||
                   kw == "FILEACCESS" || kw == "FILEDIVISIONBEGIN" || kw == "FILEDIVISIONEND" || kw == "TYPE" ||
                   kw == "ACS") {
            // Settings of the board that the program has no use for.
        } else if (kw == "END") {
            open_area = false;
            // Both checks rely on a fresh row having an empty desc and a null path.
            if (filearea[row].desc[0] == 0) fail("No description was given for this FILEAREA");
            if (!filearea[row].path) fail("No path was given for this FILEAREA");
            ++num_filearea;
            if (num_filearea >= MAX_FILEAREA) fail("The maximum number of fileareas is 1024");
            if (num_filearea >= max_filearea && !filearea_grow()) {
                std::fprintf(stderr, "Machine storage exhausted in getting FILEAREA.");
                proc_exit(EXIT_AREA_MEMORY);
            }
        } else {
            fail("Unknown keyword found");
        }
    }
    // Reached at the end of the file: an area without its END was never counted.
    if (open_area) profile_error(path, lineno, "Final AREA definition not closed by ENDAREA");
}
