// Storing descriptions into the listing's rows.
#include "listing/describe.h"

#include <cctype>
#include <cstring>

#include "listing/filesbbs_read.h"
#include "listing/filesbbs_text.h"
#include "listing/filesbbs_write.h"
#include "listing/scan.h"
#include "listing/sort.h"
#include "core/area_files.h"
#include "core/tables.h"
#include "platform/charset.h"
#include "ui/window.h"
#include "core/settings.h"
#include "core/text.h"

namespace {

// Makes a description fit the entry's line: trailing blanks go (they would
// not read back), and the text is cut, ending in "...", so that the line
// (after a long name or a lead longer than the 13 columns of a plain
// entry) stays within MAX_FILESBBS_LINE.  The name is never cut.
void fit_description(std::string& t, const char* name, const char* lead) {
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
    cut_description(t);
    size_t room = entry_line_room(name, lead);
    if (t.size() <= room) return;
    if (room < 4) {
        t.clear();  // room for the name alone
        return;
    }
    t.resize(utf8_cut_point(t, room - 3));
    t += "...";
}

void store(int index, const std::string& text) {
    std::string t = text;
    fit_description(t, entry_name(filesbbs[index]), filesbbs[index].lead);
    char* copy = heap_text(t, "Machine storage exhausted in getting FILELIST DESC.");
    filesbbs_free_text(filesbbs[index].desc);
    filesbbs[index].desc = copy;
}

std::string extension_of(const std::string& name) {
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Where the tag of a description ends: just after its first "]", when at
// most 16 characters come before that "]"; 0 when there is no such tag.
size_t tag_end(const std::string& s) {
    size_t close = s.find(']');
    return close != std::string::npos && close <= 16 ? close + 1 : 0;
}

}  // namespace

std::string keep_picture_tag(const std::string& old_desc, const std::string& new_desc, const std::string& file,
                             bool active) {
    if (!active) return new_desc;
    std::string ext = extension_of(file);
    if (ext.empty() || !ext_listed(file, PICVIEWER_EXT)) return new_desc;
    if (old_desc.empty() || old_desc[0] != '[') return new_desc;
    size_t old_end = tag_end(old_desc);
    if (!old_end) return new_desc;
    size_t new_end = tag_end(new_desc);
    if (!new_end) return new_desc;
    return old_desc.substr(0, old_end) + new_desc.substr(new_end);
}

bool set_description(int row, std::string& text, int mode, bool similar) {
    return set_description(row, row_file_name(row), text, mode, similar);
}

bool set_description(int row, const std::string& n, std::string& text, int mode, bool similar) {
    // The area's own files are no downloads: the keys that describe them
    // are refused before this with a message, and batch runs pass them over.
    if (area_own_file(n)) return false;
    if (!describable_name(n)) {
        if (!n.empty() && n[0] == '-')
            error_box(EB_NOTE, "%s cannot be described in FILES.BBS:\na line that starts with \"-\" is a comment line.",
                      n.c_str());
        else
            error_box(EB_NOTE, "%s cannot be described in FILES.BBS:\nits name is longer than a FILES.BBS line.",
                      shown_name(n).c_str());
        return false;
    }
    // One rewrite for the entry and its siblings, at the end.
    bool saved_defer = defer_update, saved_pending = update_pending;
    defer_update = true;
    update_pending = false;
    bool own = false;
    desc_index = find_description(row, n, &own, similar);
    if (desc_index < 0) {
        // In an area whose entries carry counters or size and date columns,
        // a new one gets them too.
        std::string entry = row_entry_name(row, n);
        std::string lead = new_entry_lead(filesbbs_area_dialect, entry, filelist[row].size, filelist[row].date,
                                          filelist[row].time);
        fit_description(text, entry.c_str(), lead.c_str());
        filesbbs_append(entry, text, "", "Machine storage exhausted in getting FILELIST DESC.", lead);
        place_last_filesbbs_row();
        update_pending = true;
        desc_index = find_description(row, n, &own, similar);
    } else {
        std::string old = filesbbs[desc_index].desc;
        store(desc_index, keep_picture_tag(old, text, n, mode == SD_EDIT));
        update_pending = true;
    }
    // The quality mark shows in column 0 and stays with this file alone.
    bool marked = QUALITY_FILE && !text.empty() && text.back() == QUALITY_FILE;
    filelist[row].text[0] = marked ? QUALITY_FILE : ' ';
    if (marked) {
        text.pop_back();
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    }
    if (EQUATE_SIMILAR_EXT && similar && desc_index >= 0) {
        size_t dot = n.rfind('.');
        std::string base = dot == std::string::npos ? n : n.substr(0, dot);
        std::string ext = extension_of(n);
        auto similar = [&](const char* other) {
            const char* odot = std::strrchr(other, '.');
            size_t olen = odot ? size_t(odot - other) : std::strlen(other);
            if (olen != base.size() || std::strncmp(other, base.c_str(), olen) != 0) return false;
            if (dot == std::string::npos || !odot) return false;
            std::string oext = odot + 1;
            return (ext_listed(n, PICVIEWER_EXT) && ext_listed(other, PICVIEWER_EXT)) ||
                   (ext_listed(n, ARCHIVER_EXT) && ext_listed(other, ARCHIVER_EXT));
        };
        auto give = [&](int i) {
            std::string old = filesbbs[i].desc;
            store(i, keep_picture_tag(old, text, n, mode == SD_EDIT || mode == SD_REWORK));
        };
        for (int i = desc_index + 1; i < num_filesbbs && similar(entry_name(filesbbs[i])); ++i) give(i);
        for (int i = desc_index - 1; i >= 0 && similar(entry_name(filesbbs[i])); --i) give(i);
    }
    if (marked) text += std::string(" ") + QUALITY_FILE;
    defer_update = saved_defer;
    if (saved_defer) {
        update_pending = true;
    } else {
        update_pending = saved_pending;
        UPDATE_THIS_FILESBBS();
        desc_index = find_description(row, n, &own, similar);
    }
    return true;
}
