// FILEIDEX.LST.
#include "batch/fileidex.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "listing/filesbbs_read.h"
#include "listing/scan.h"
#include "core/report_file.h"
#include "core/area_files.h"
#include "core/tables.h"
#include "platform/charset.h"
#include "platform/dosfile.h"
#include "platform/filesafe.h"
#include "ui/window.h"
#include "core/settings.h"
#include "batch/batch.h"
#include "ui/screen.h"

namespace {

bool breaks_line(char c) { return c == ' ' || c == '-' || c == ')' || c == ']' || c == '!' || c == '.'; }

// Door programs hand the index to callers' terminals: a control byte (C0
// but the line end, DEL) of a line another program wrote shows as '?'.
// The index is code page 437, whose bytes 0x80 to 0x9F are letters; a C1
// character of a UTF-8 area has no byte there and is '?' already.
bool control_byte(char c) { return uint8_t(c) < 0x20 || c == 0x7F; }
void question_controls(std::string& s) {
    for (char& c : s)
        if (control_byte(c)) c = '?';
}

}  // namespace

void index_open(index_report& r) {
    std::string path = out_dir + "FILEIDEX.LST";
    // The header is read before anything is written: a run that cannot
    // have it leaves the old index as it was.
    std::string header;
    if (FILEIDEX_FN_HEADER && !FILEIDEX_FN_HEADER->empty()) {
        dos_file* h = dos_fopen(*FILEIDEX_FN_HEADER, "r");
        if (!h) {
            index_left_as_it_was();
            fatal_box("Could not open FILEIDEX header file:\n%s", FILEIDEX_FN_HEADER->c_str());
        }
        char buf[1024];
        while (dos_fgets(buf, sizeof buf, h)) header += buf;
        dos_fclose(h);
        header += "\n\n";
    }
    if (!report_open(r.report, path)) fatal_box("Could not open %s for writing", path.c_str());
    r.file = r.report.file;
    r.count = 0;
    dos_fputs(header.c_str(), r.file);
}

void index_left_as_it_was() {
    std::fprintf(stderr, "%s left as it was\n", (out_dir + "FILEIDEX.LST").c_str());
    std::fflush(stderr);
}

void index_area_heading(index_report& r, int area) {
    std::string number = filearea[area].number, desc = filearea[area].desc;
    question_controls(number);
    question_controls(desc);
    dos_fprintf(r.file, "\n\nFILE AREA NUMBER: %s    %s\n\n", number.c_str(), desc.c_str());
    dos_fputs("Filename       Date     Size  Description\n", r.file);
    dos_fputs((std::string(79, '-') + "\n").c_str(), r.file);
}

void index_entry(index_report& r, int row) {
    const filelist_entry& e = filelist[row];
    if (e.state != FL_FILE && e.state != FL_TAGGED) return;
    // The entry's lines are made in buffers kept from entry to entry and
    // written at once; the first begins with the name.
    std::string& line = r.line;
    std::string& out = r.out;
    line = row_file_name(row);
    // The area's own files are no downloads, even where an entry names one.
    if (area_own_file(line)) return;
    bool own = false;
    int d = find_description(row, line, &own);
    if (d < 0) return;
    ++r.count;
    // The line's text after the name, counter and columns included: the
    // report's readers are DOS programs that show it as it stands.
    std::string shown;
    const char* desc = filesbbs[d].desc;
    std::string first = first_description_line(filesbbs[d]);
    if (first != desc) {
        // Nothing on the entry's line but its columns (an upload
        // processor's listing form): the first line below describes it.
        shown = first;
        desc = shown.c_str();
    } else if (filesbbs[d].lead) {
        shown = text_after_name(filesbbs[d]);
        desc = shown.c_str();
    }
    size_t desc_len = std::strlen(desc);
    // The index is code page 437 whatever the area's encoding: a character
    // it has no byte for is written as '?'; wrapping then counts characters.
    std::string converted;
    if (filesbbs_charset() == CS_UTF8) {
        converted = text_convert(std::string_view(desc, desc_len), CS_UTF8, CS_CP437);
        desc = converted.c_str();
        desc_len = converted.size();
    }
    if (std::any_of(desc, desc + desc_len, control_byte)) {
        if (converted.data() != desc) converted.assign(desc, desc_len);
        question_controls(converted);
        desc = converted.c_str();
    }
    out.clear();
    if (text_kind(line) == TK_UTF8) line = text_convert(line, CS_UTF8, CS_CP437);
    question_controls(line);
    if (e.long_name) {
        // In full on a line of its own; the fixed columns stay where DOS
        // readers look for them.
        out += line;
        out += '\n';
        line.clear();
    }
    line.resize(13, ' ');
    line.append(e.text + 14, 8);
    line += ' ';
    line.append(e.text + 29, 7);
    line += "  ";
    bool fresh_wrap = false;
    size_t i = 0;
    while (i < desc_len) {
        line += desc[i++];
        fresh_wrap = false;
        if (line.size() < 80) continue;
        // Break after the last break character in the description part.
        size_t end = line.size();
        size_t pos = i;
        while (end > 31 && !breaks_line(line[end - 1])) {
            --end;
            --pos;
        }
        if (end <= 31) {
            end = 71;
            pos = i - (line.size() - 71);
        }
        line.resize(end);
        i = pos;
        out += line;
        out += '\n';
        line.assign(31, ' ');
        fresh_wrap = true;
    }
    if (!fresh_wrap) {
        out += line;
        out += '\n';
    }
    dos_fwrite(out.data(), 1, out.size(), r.file);
}

bool index_close(index_report& r) {
    if (!r.file) return true;
    dos_fprintf(r.file, "\n\n\nTotal number of files=%d\n", r.count);
    r.file = nullptr;
    if (report_commit(r.report)) return true;
    const char* why = dos_error_text();
    std::fprintf(stderr, "Could not write %s%s%s\n", r.report.path.c_str(), *why ? ": " : "", why);
    index_left_as_it_was();
    return false;
}
