// FILEIDEX.LST.
#include "batch/fileidex.h"

#include <cstring>
#include <string>

#include "listing/scan.h"
#include "core/tables.h"
#include "platform/dosfile.h"
#include "ui/window.h"
#include "core/settings.h"
#include "batch/batch.h"
#include "ui/screen.h"

namespace {

bool breaks_line(char c) { return c == ' ' || c == '-' || c == ')' || c == ']' || c == '!' || c == '.'; }

}  // namespace

void index_open(index_report& r) {
    std::string path = out_dir + "FILEIDEX.LST";
    r.file = dos_fopen(path, "w");
    if (!r.file) fatal_box("Could not open %s for writing", path.c_str());
    r.count = 0;
    if (FILEIDEX_FN_HEADER && !FILEIDEX_FN_HEADER->empty()) {
        dos_file* h = dos_fopen(*FILEIDEX_FN_HEADER, "r");
        if (!h) fatal_box("Could not open FILEIDEX header file:\n%s", FILEIDEX_FN_HEADER->c_str());
        char buf[1024];
        while (dos_fgets(buf, sizeof buf, h)) dos_fputs(buf, r.file);
        dos_fclose(h);
        dos_fputs("\n\n", r.file);
    }
}

void index_area_heading(index_report& r, int area) {
    dos_fprintf(r.file, "\n\nFILE AREA NUMBER: %s    %s\n\n", filearea[area].number, filearea[area].desc);
    dos_fputs("Filename       Date     Size  Description\n", r.file);
    dos_fputs((std::string(79, '-') + "\n").c_str(), r.file);
}

void index_entry(index_report& r, int row) {
    const filelist_entry& e = filelist[row];
    if (e.state != FL_FILE && e.state != FL_TAGGED) return;
    bool own = false;
    int d = find_description(row, &own);
    if (d < 0) return;
    ++r.count;
    std::string desc = filesbbs[d].desc;
    std::string name = row_file_name(row);
    name.resize(13, ' ');
    std::string line = name + std::string(e.text + 14, 8) + " " + std::string(e.text + 29, 7) + "  ";
    bool fresh_wrap = false;
    size_t i = 0;
    while (i < desc.size()) {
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
        dos_fputs((line + "\n").c_str(), r.file);
        line = std::string(31, ' ');
        fresh_wrap = true;
    }
    if (!fresh_wrap) dos_fputs((line + "\n").c_str(), r.file);
}

void index_close(index_report& r) {
    if (!r.file) return;
    dos_fprintf(r.file, "\n\n\nTotal number of files=%d\n", r.count);
    dos_fclose(r.file);
    r.file = nullptr;
}
