// FILE_ID.DIZ import.
#include "ops/file_id.h"

#include "listing/filesbbs_read.h"
#include "listing/filesbbs_write.h"
#include "listing/tables.h"
#include "ops/executor.h"
#include "platform/dosfile.h"
#include "platform/dosfs.h"
#include "shell/mainscreen.h"
#include "shell/window.h"
#include "startup/settings.h"

namespace {

const char* const SCRATCH = "\\KESTR$$$";

// Joins the lines of FILE_ID.DIZ into one description of at most L + 1
// characters, before the cut.
std::string join_lines(dos_file* f) {
    const size_t limit = size_t(MAX_FILESBBS_LINE - 13) + 1;
    std::string d;
    for (;;) {
        size_t start = d.size();
        bool got = false;
        int c = 0;
        while (d.size() < limit && (c = dos_fgetc(f)) != EOF) {
            got = true;
            d += char(c);
            if (c == '\n') break;
        }
        if (!got) break;
        if (!d.empty() && d.back() == '\n') d.back() = ' ';
        if (d.size() >= limit) break;
        size_t piece = d.size() - start;
        if (DESC_FORMAT > 0 && piece < size_t(DESC_FORMAT)) {
            size_t pad = std::min(size_t(DESC_FORMAT) - piece, limit - d.size());
            d.append(pad, ' ');
            if (d.size() >= limit) break;
        }
        if (c == EOF) break;
    }
    return d;
}

}  // namespace

std::string join_file_id(dos_file* f) {
    std::string d = join_lines(f);
    cut_description(d);
    return d;
}

void load_file_id(int row) {
    std::string name = row_file_name(row);
    std::string full = std::string(cur_dir) + name;
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return;
    std::string ext = name.substr(dot + 1);
    std::string line;
    const opt_text* keyword;
    const char *type, *key_name;
    if (ext == "ZIP") {
        keyword = &FN_PKUNZIP;
        type = "ZIP";
        key_name = "FN_PKUNZIP";
    } else if (ext == "ARJ") {
        keyword = &FN_ARJ;
        type = "ARJ";
        key_name = "FN_ARJ";
    } else if (ext == "LZH") {
        keyword = &FN_LHARC;
        type = "LZH";
        key_name = "FN_LHARC";
    } else {
        return;
    }
    if (!*keyword || (*keyword)->empty())
        error_box(EB_FATAL, "A %s archive was to be unpacked to read its FILE_ID.DIZ,\nbut %s is not defined in the profile.",
                  type, key_name);
    if (ext == "ZIP") line = **keyword + " " + full + " " + SCRATCH + " FILE_ID.DIZ > NUL:";
    else line = **keyword + " e " + full + " " + SCRATCH + " FILE_ID.DIZ";

    if (dos_mkdir(SCRATCH) != 0) {
        error_box(EB_NOTE, "Could not create temp directory to unpack FILE_ID.DIZ:\n%s", SCRATCH);
        return;
    }
    int err = 0;
    bool failed = run_outside_command(line, &err);
    if (!defer_update) redraw_screen(false);
    std::string desc;
    if (failed) {
        error_box(EB_NOTE, "Error executing external command (RC=%d):\n%s", err, line.c_str());
    } else {
        std::string diz = std::string(SCRATCH) + "\\FILE_ID.DIZ";
        // Only a plain file counts: an archive could carry a link named
        // FILE_ID.DIZ that points anywhere on the machine.
        dos_file* f = dos_is_plain_file(diz) ? dos_fopen(diz, "r") : nullptr;
        if (f) {
            desc = join_file_id(f);
            dos_fclose(f);
            if (dos_remove(diz) != 0) error_box(EB_NOTE, "Could not erase temp file:\n%s", diz.c_str());
        } else {
            dos_remove(diz);  // a link is removed, never followed
        }
    }
    if (dos_rmdir(SCRATCH) != 0) {
        error_box(EB_NOTE, "Could not remove temp directory to unpack FILE_ID.DIZ:\n%s", SCRATCH);
        return;
    }
    if (!desc.empty()) set_description(row, desc, SD_PLAIN);
}
