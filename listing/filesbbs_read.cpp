// Reading FILES.BBS.
#include "listing/filesbbs_read.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "listing/sort.h"
#include "listing/tables.h"
#include "ops/copymove.h"
#include "platform/dosfile.h"
#include "shell/window.h"
#include "startup/settings.h"

namespace {

// A line of 1026 characters and its newline.
enum { PHYSICAL_LINE = 1027 };

bool blank_or_tab(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool read_filesbbs_raw_line(dos_file* f, std::string& line) {
    line.clear();
    int c;
    while ((c = dos_fgetc(f)) != EOF) {
        line += char(c);
        if (c == '\n' || line.size() >= PHYSICAL_LINE) break;
    }
    return !line.empty();
}

void cut_description(std::string& text) {
    size_t limit = size_t(MAX_FILESBBS_LINE - 13);
    if (text.size() <= limit) return;
    text.resize(limit);
    text.replace(limit - 3, 3, "...");
}

void check_filesbbs_line(std::string& line, bool more_to_read, const std::string& path, int lineno) {
    if ((line.empty() || line.back() != '\n') && more_to_read)
        error_box(EB_FATAL, "Warning:  line %d was way too long reading %s", lineno, path.c_str());
    if (!line.empty() && line.back() == '\n') line.pop_back();
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    // A NUL byte ends the text of a line.
    size_t nul = line.find('\0');
    if (nul != std::string::npos) line.resize(nul);
    if (line.size() > size_t(MAX_FILESBBS_LINE)) {
        if (!long_line_warned) {
            error_box(EB_ASK,
                      "Warning:  line %d was too long reading %s\nThe parameter MAX_FILESBBS_LINE allows you to "
                      "change this max size.\nIf you select 'Yes', all subsequent long lines will be truncated.\n"
                      "Selecting 'No' aborts the program.",
                      lineno, path.c_str());
            long_line_warned = true;
        }
        line.resize(size_t(MAX_FILESBBS_LINE - 1));
        line.replace(line.size() - 3, 3, "...");
    }
}

void split_entry_line(const std::string& line, std::string& name, std::string& desc) {
    size_t i = 0;
    while (i < line.size() && !blank_or_tab(line[i])) ++i;
    name = line.substr(0, i);
    while (i < line.size() && blank_or_tab(line[i])) ++i;
    desc = line.substr(i);
}

bool read_filesbbs_entries(const std::string& dir) {
    filesbbs_reset();
    std::snprintf(filesbbs_path, sizeof filesbbs_path, "%sFILES.BBS", dir.c_str());
    std::string path = filesbbs_path;
    dos_file* f = dos_fopen(path, "r");
    if (!f) return false;
    if (BACKUP_FILESBBS) {
        dos_fclose(f);
        std::string from = path, to = dir + "FILES.BAK";
        copy_move_file(from, to, CM_COPY_REPLACE);
        f = dos_fopen(path, "r");
        if (!f) return false;
    }
    dos_file_closer closer{f};
    std::string line, name, desc;
    int lineno = 0;
    while (read_filesbbs_raw_line(f, line)) {
        ++lineno;
        bool ended = line.back() == '\n';
        if (line[0] == ' ' || line[0] == '-') {
            // A comment, header or continuation line, however long.
            while (!ended && read_filesbbs_raw_line(f, line)) ended = line.back() == '\n';
            continue;
        }
        bool more = !ended && !dos_feof(f);
        if (more) {
            int c = dos_fgetc(f);
            more = c != EOF;
        }
        check_filesbbs_line(line, more, path, lineno);
        split_entry_line(line, name, desc);
        if (name.size() > 12)
            error_box(EB_FATAL, "Filename is too long: %s\nreading: %s\n", name.substr(0, 12).c_str(), path.c_str());
        cut_description(desc);
        filesbbs_entry& row = filesbbs[num_filesbbs];
        std::memcpy(row.name, name.c_str(), name.size() + 1);
        row.desc = strdup(desc.c_str());
        if (!row.desc) error_box(EB_FATAL, "Machine storage exhausted in getting FILESBBS DESC.");
        filesbbs_add_row();
    }
    sort_filesbbs_table();
    return true;
}
