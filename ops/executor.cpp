// The operation executor.
#include "ops/executor.h"
#include "ops/outside.h"

#include <cctype>
#include <cstring>

#include "listing/describe.h"
#include "listing/filesbbs_write.h"
#include "listing/scan.h"
#include "core/area_files.h"
#include "core/tables.h"
#include "core/copymove.h"
#include "ops/desc_tools.h"
#include "ops/erase_move.h"
#include "ops/file_id.h"
#include "ops/picture.h"
#include "platform/dosfile.h"
#include "platform/dosfs.h"
#include "ops/actions.h"
#include "ui/screen.h"
#include "ui/window.h"
#include "core/settings.h"
#include "core/text.h"

namespace {

std::string text_of(const opt_text& t) { return t ? *t : std::string(); }

bool is_conversion(int code) {
    return code == act_gif_to_jpg_highlighted || code == act_jpg_to_gif_highlighted ||
           code == act_gif_to_both_highlighted || code == act_jpg_to_gif_compress_highlighted ||
           code == act_gif_compress_highlighted;
}

long file_size(const std::string& path) {
    dos_file* f = dos_fopen(path, "rb");
    if (!f) return -1;
    long n = dos_filelength(f);
    dos_fclose(f);
    return n;
}

// Appends a listing row for a file the operation made; its index, or -1.
int append_row(const std::string& path) {
    dos_find f{};
    if (dos_stat(path, &f) != 0 || !f.name[0]) return -1;
    listing_add_entry(f);
    int row = num_filelist - 1;
    share_similar_description(row);
    return row;
}

// A FILES.BBS name that is no DOS file name (a redirection, a path, a
// device, more than 8.3) never becomes a path: the operation meets it as a
// missing file, before anything runs or is touched.
// A row whose file is not in the directory (an entry whose file is missing,
// or a name that is no DOS name): nothing is run for it, and the operator is
// told so.
bool file_is_there(int row, const std::string& name) {
    if (filelist[row].state != FL_NOT_IN_DIR && dos_listed_name(name, nullptr)) return true;
    screen_repaint(false);
    error_box(EB_NOTE, "%s: no such file", shown_name(std::string(cur_dir) + name).c_str());
    return false;
}

void not_set(const char* setting) {
    error_box(EB_NOTE, "%s is not set in KESTREL.PRO:\nthere is no command to run.", setting);
}

// A value put into a command line stays one word for the command
// processor, whatever it holds: quoted when it has a blank, a double quote,
// or a redirection or pipe character.  A double quote inside cannot be
// passed and is left out (it closes and reopens the quotes).
std::string as_word(const std::string& v) {
    if (v.find_first_of(" \t\"<>|") == std::string::npos) return v;
    std::string out = "\"";
    for (char c : v) {
        if (c == '"') out += "\"\"";
        else out += c;
    }
    return out + "\"";
}

}  // namespace

std::string expand_command_template(const std::string& tmpl, const std::string& full, bool blank_before_path) {
    size_t slash = full.find_last_of('\\');
    std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
    size_t dot = name.rfind('.');
    std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    std::string dir = cur_dir;
    if (!dir.empty() && dir.back() == '\\') dir.pop_back();
    std::string out;
    bool used = false;
    for (size_t i = 0; i < tmpl.size(); ++i) {
        if (tmpl[i] == '$' && i + 1 < tmpl.size()) {
            char c = ascii_upper(tmpl[i + 1]);
            const std::string* with = nullptr;
            std::string drive = std::string(cur_dir).substr(0, 2), nothing;
            switch (c) {
            case 'F': with = &name; break;
            case 'P': with = &dir; break;
            case 'D': with = &drive; break;
            case 'N': with = &base; break;
            case 'E': with = &ext; break;
            case 'O': with = &nothing; break;
            default: break;
            }
            if (with) {
                out += as_word(*with);
                used = true;
                ++i;
                continue;
            }
        }
        out += tmpl[i];
    }
    if (!used) out += (blank_before_path ? " " : "") + as_word(full);
    return out;
}

void run_operation(int code, int row, bool redraw) {
    if (row < 0 || row >= num_filelist) return;
    if (filelist[row].state == FL_DIR || filelist[row].state == FL_MOVED) return;
    // The area's own files are only ever looked at, however the operation
    // was reached (the shell tells the operator why before it gets here).
    std::string name = row_file_name(row);
    if (code != act_view && code != act_browse && area_own_file(name)) return;
    bool names_file = code != act_mixed_case_highlighted && code != act_quality_highlighted;
    if (names_file && !file_is_there(row, name)) return;
    if (code == act_file_id_highlighted) {
        load_file_id(row);
        return;
    }
    if (code == act_move_highlighted) {
        move_operation(row);
        return;
    }
    std::string ext = filelist[row].long_name ? txt_upper(name.substr(std::min(name.rfind('.'), name.size() - 1) + 1))
                                              : std::string(filelist[row].text + 10, 3);
    if (filelist[row].long_name && name.rfind('.') == std::string::npos) ext.clear();
    if (code == act_auto_compress_highlighted) {
        if (ext == "GIF") code = act_gif_to_both_highlighted;
        else if (ext == "JPG") code = act_jpg_to_gif_compress_highlighted;
        else return;
    }
    std::string tmpl;
    const char* setting = nullptr;  // the profile keyword of the template
    switch (code) {
    case act_browse: tmpl = text_of(BROWSER), setting = "BROWSER"; break;
    case act_view:
        if (filelist[row].long_name ? ext_listed(name, ARCHIVER_EXT) : text_of(ARCHIVER_EXT).find(ext) != std::string::npos)
            tmpl = text_of(ARCHIVER), setting = "ARCHIVER";
        else if (filelist[row].long_name ? ext_listed(name, PICVIEWER_EXT)
                                         : text_of(PICVIEWER_EXT).find(ext) != std::string::npos)
            tmpl = text_of(PICVIEWER), setting = "PICVIEWER";
        else tmpl = text_of(EDITOR), setting = "EDITOR";
        break;
    case act_gif_to_jpg_highlighted:
    case act_gif_to_both_highlighted:
        if (ext != "GIF") return;
        tmpl = text_of(GIF_TO_JPG), setting = "GIF_TO_JPG";
        break;
    case act_jpg_to_gif_highlighted:
    case act_jpg_to_gif_compress_highlighted:
        if (ext != "JPG") return;
        tmpl = text_of(JPG_TO_GIF), setting = "JPG_TO_GIF";
        break;
    case act_gif_compress_highlighted:
        if (ext != "GIF") return;
        tmpl = text_of(GIF_COMPRESS), setting = "GIF_COMPRESS";
        break;
    default: break;
    }
    // Without a template the file itself would be run as the command.
    if (setting && txt_strip(tmpl, 'B', ' ').empty()) {
        not_set(setting);
        return;
    }
    std::string full = std::string(cur_dir) + name;
    bool path_only = code == act_erase_highlighted || code == act_picture_size_highlighted;
    std::string line = expand_command_template(tmpl, full, !path_only);

    bool conversion = is_conversion(code), source_opened = false;
    dos_find stamp{};
    if (conversion) source_opened = dos_stat(full, &stamp) == 0;

    bool failed = false;
    int err = 0;
    std::string shown = line;
    switch (code) {
    case act_erase_highlighted:
        failed = !erase_row(row, full, &err);
        shown = shown_name(full);
        break;
    case act_picture_size_highlighted: update_picture_size(row); break;
    case act_mixed_case_highlighted: mixed_case_description(row); break;
    case act_quality_highlighted: toggle_quality_mark(row); break;
    case act_gif_compress_highlighted: {
        std::string tag = picture_size_text(full);
        if (!tag.empty() && tag.compare(0, 8, "[360x480") == 0) return;  // never compressed
        failed = run_outside_command(line, &err, true);
        break;
    }
    case act_browse:
    case act_view:
        failed = run_outside_command(line, &err);
        break;
    // The converters work on uploaders' files: nothing they start may wait
    // for the operator.
    case act_gif_to_jpg_highlighted:
    case act_jpg_to_gif_highlighted:
    case act_gif_to_both_highlighted:
    case act_jpg_to_gif_compress_highlighted:
        failed = run_outside_command(line, &err, true);
        break;
    default: return;
    }
    if (redraw || failed) screen_repaint(false);
    if (failed) error_box(EB_NOTE, "Error executing external command (RC=%d):\n%s", err, shown.c_str());

    int new_row = -1;
    std::string result;
    if (conversion && source_opened) {
        size_t dot = full.find_last_of('.');
        if (dot != std::string::npos) {
            bool to_jpg = code == act_gif_to_jpg_highlighted || code == act_gif_to_both_highlighted;
            result = full.substr(0, dot + 1) + (to_jpg ? "JPG" : "GIF");
            if (code != act_gif_compress_highlighted && dos_exists(result)) {
                new_row = append_row(result);
                if (new_row >= 0 && code == act_jpg_to_gif_compress_highlighted)
                    run_operation(act_gif_compress_highlighted, new_row, false);
            }
            // A converted or compressed picture keeps the date of its source.
            if (dos_exists(result)) dos_set_ftime(result, stamp.wr_date, stamp.wr_time);
        }
    }
    if (code == act_gif_to_both_highlighted) run_operation(act_gif_compress_highlighted, row, false);

    if (code == act_jpg_to_gif_compress_highlighted && JPG_RECOMPRESS && new_row >= 0) {
        // Once through GIF and back: keep the JPG only when it saves 4096 bytes.
        std::string j = full, gif = result, parked = gif.substr(0, gif.size() - 2) + "$$";
        std::string from = j, to = parked;
        if (copy_move_file(from, to, CM_MOVE_REPLACE) != CM_OK)
            fatal_box("MOVE of:\n%s to:\n%s\nfailed.\n", j.c_str(), parked.c_str());
        run_operation(act_gif_to_jpg_highlighted, new_row, false);
        long n = file_size(j), o = file_size(parked);
        if (n >= 0 && n + 4096 <= o) {
            dos_remove(parked);
        } else {
            from = parked;
            to = j;
            if (copy_move_file(from, to, CM_MOVE_REPLACE) != CM_OK)
                fatal_box("MOVE of:\n%s to:\n%s\nfailed.\n", parked.c_str(), j.c_str());
        }
    }
    if (code == act_gif_to_both_highlighted && JPG_RECOMPRESS && !result.empty()) {
        long j = file_size(result), g = file_size(full);
        if (j >= 0 && g >= j) return;
        std::string from = full, to = result;
        if (copy_move_file(from, to, CM_COPY_REPLACE) != CM_OK)
            fatal_box("COPY of:\n%s to:\n%s\nfailed.\n", full.c_str(), result.c_str());
    }
}

void run_user_function(int n, int row) {
    if (n < 0 || n > 9) return;
    std::string cmd = text_of(user_func_cmd[n]);
    if (txt_strip(cmd, 'B', ' ').empty()) {
        char setting[16];
        std::snprintf(setting, sizeof setting, "USER_FUNC_%d", n);
        not_set(setting);
        return;
    }
    bool have_row = row >= 0 && row < num_filelist;
    std::string name = have_row ? row_file_name(row) : std::string();
    if (have_row && filelist[row].state != FL_DIR && !file_is_there(row, name)) return;
    std::string full = std::string(cur_dir) + name;
    std::string line = expand_command_template(cmd, full, true);
    int err = 0;
    bool failed = run_outside_command(line, &err);
    screen_repaint(false);
    if (failed) error_box(EB_NOTE, "Error executing external command (RC=%d):\n%s", err, line.c_str());
}
