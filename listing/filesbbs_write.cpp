// Writing FILES.BBS through KESTREL$.TMP, and storing descriptions.
#include "listing/filesbbs_write.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "listing/filesbbs_read.h"
#include "listing/scan.h"
#include "listing/sort.h"
#include "listing/tables.h"
#include "ops/copymove.h"
#include "platform/dosfile.h"
#include "platform/dosfs.h"
#include "shell/window.h"
#include "startup/settings.h"
#include "startup/text.h"

long filesbbs_update_count = 0;

namespace {

// The temporary file being written; removed if the program ends meanwhile,
// so that a failed write leaves nothing behind but the old FILES.BBS.
std::string writing_tmp;
dos_file* writing_file = nullptr;

void remove_unfinished_tmp() {
    if (writing_file) {
        dos_fclose(writing_file);
        writing_file = nullptr;
    }
    if (!writing_tmp.empty()) {
        dos_remove(writing_tmp);
        writing_tmp.clear();
    }
}

bool write_line(dos_file* f, const char* name, const char* desc) {
    return dos_fprintf(f, "%-12s %s\n", name, desc ? desc : "") >= 0;
}

std::string directory_of(const std::string& path) {
    size_t slash = path.find_last_of('\\');
    if (slash != std::string::npos) return path.substr(0, slash + 1);
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    return std::string();
}

// Copies the target's lines with the one entry put in its place.
bool put_one_entry(dos_file* out, const std::string& target, const std::string& n, const std::string& d) {
    bool written = false;
    dos_file* in = dos_fopen(target, "r");
    if (in) {
        dos_file_closer closer{in};
        std::string line, name, desc;
        int lineno = 0;
        while (read_filesbbs_raw_line(in, line)) {
            ++lineno;
            bool more = line.back() != '\n' && !dos_feof(in);
            if (more) more = dos_fgetc(in) != EOF;
            check_filesbbs_line(line, more, target, lineno);
            size_t lead = line.find_first_not_of(' ');
            split_entry_line(lead == std::string::npos ? std::string() : line.substr(lead), name, desc);
            cut_description(desc);
            int c = compare_names(n.c_str(), name.c_str());
            if (c == 0) {
                if (written) continue;
                if (!write_line(out, n.c_str(), d.c_str())) return false;
                written = true;
                continue;
            }
            if (c < 0 && !written) {
                if (!write_line(out, n.c_str(), d.c_str())) return false;
                written = true;
            }
            if (!write_line(out, name.c_str(), desc.c_str())) return false;
        }
    }
    if (!written && !write_line(out, n.c_str(), d.c_str())) return false;
    return true;
}

void store(int index, const std::string& text) {
    std::string t = text;
    cut_description(t);
    char* copy = strdup(t.c_str());
    if (!copy) error_box(EB_FATAL, "Machine storage exhausted in getting FILELIST DESC.");
    std::free(filesbbs[index].desc);
    filesbbs[index].desc = copy;
}

void rewrite_or_defer() {
    if (defer_update) update_pending = true;
    else UPDATE_THIS_FILESBBS(filesbbs_path, "", "");
}

std::string extension_of(const std::string& name) {
    size_t dot = name.find('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Where the tag of a description ends: just after its first "]", when at
// most 16 characters come before that "]"; 0 when there is no such tag.
size_t tag_end(const std::string& s) {
    size_t close = s.find(']');
    return close != std::string::npos && close <= 16 ? close + 1 : 0;
}

}  // namespace

void UPDATE_THIS_FILESBBS(const std::string& target, const std::string& name, const std::string& desc) {
    static bool cleanup_registered = (std::atexit(remove_unfinished_tmp), true);
    (void)cleanup_registered;
    ++filesbbs_update_count;
    std::string tmp = directory_of(target) + "KESTREL$.TMP";
    bool whole = target == filesbbs_path;

    if (dos_exists(tmp)) {
        error_box(EB_ASK, "WARNING:  %s already exists.\n", tmp.c_str());
        dos_remove(tmp);
        if (dos_exists(tmp)) error_box(EB_FATAL, "Could not erase %s", tmp.c_str());
    }
    dos_file* f = dos_fopen(tmp, "w");
    if (!f) error_box(EB_FATAL, "Could not open %s\n", tmp.c_str());
    writing_tmp = tmp;
    writing_file = f;

    bool ok = true;
    if (whole) {
        for (tbl_count i = 0; i < num_filesbbs && ok; ++i) ok = write_line(f, filesbbs[i].name, filesbbs[i].desc);
    } else {
        ok = put_one_entry(f, target, name, desc);
    }
    // The data must be on the disk before the new file takes the old one's name.
    if (ok) ok = dos_fcommit(f) == 0;
    writing_file = nullptr;
    if (dos_fclose(f) != 0) ok = false;
    if (!ok) {
        remove_unfinished_tmp();
        if (whole) error_box(EB_FATAL, "Error writing %s in UPDATE_THIS_FILESBBS\n", tmp.c_str());
        error_box(EB_FATAL, "Error writing %s\n", tmp.c_str());
    }
    writing_tmp.clear();

    std::string from = tmp, to = target;
    int rc = copy_move_file(from, to, CM_MOVE_REPLACE);
    if (rc != CM_OK)
        error_box(EB_ASK, "Rename of:\n%s to:\n%s\nfailed with RC=%d.\nIf you continue, it may cause deletion of source file.",
                  from.c_str(), to.c_str(), rc);
}

std::string keep_picture_tag(const std::string& old_desc, const std::string& new_desc, const std::string& file,
                             bool active) {
    if (!active) return new_desc;
    std::string ext = extension_of(file);
    if (ext.empty() || !PICVIEWER_EXT || PICVIEWER_EXT->find(ext) == std::string::npos) return new_desc;
    if (old_desc.empty() || old_desc[0] != '[') return new_desc;
    size_t old_end = tag_end(old_desc);
    if (!old_end) return new_desc;
    size_t new_end = tag_end(new_desc);
    if (!new_end) return new_desc;
    return old_desc.substr(0, old_end) + new_desc.substr(new_end);
}

void set_description(int row, std::string& text, int mode) {
    bool own = false;
    desc_index = find_description(row, &own);
    std::string n = row_file_name(row);
    if (desc_index < 0) {
        cut_description(text);
        filesbbs_entry& e = filesbbs[num_filesbbs];
        std::snprintf(e.name, sizeof e.name, "%s", n.c_str());
        e.desc = strdup(text.c_str());
        if (!e.desc) error_box(EB_FATAL, "Machine storage exhausted in getting FILELIST DESC.");
        filesbbs_add_row();
        place_last_filesbbs_row();
        rewrite_or_defer();
        desc_index = find_description(row, &own);
    } else {
        std::string old = filesbbs[desc_index].desc ? filesbbs[desc_index].desc : "";
        store(desc_index, keep_picture_tag(old, text, n, mode == SD_EDIT));
        rewrite_or_defer();
    }
    // The quality mark shows in column 0 and stays with this file alone.
    bool marked = QUALITY_FILE && !text.empty() && text.back() == QUALITY_FILE;
    filelist[row].text[0] = marked ? QUALITY_FILE : ' ';
    if (marked) {
        text.pop_back();
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    }
    if (EQUATE_SIMILAR_EXT && desc_index >= 0) {
        size_t dot = n.find('.');
        std::string base = dot == std::string::npos ? n : n.substr(0, dot);
        std::string ext = extension_of(n);
        auto similar = [&](const char* other) {
            const char* odot = std::strchr(other, '.');
            size_t olen = odot ? size_t(odot - other) : std::strlen(other);
            if (olen != base.size() || std::strncmp(other, base.c_str(), olen) != 0) return false;
            if (dot == std::string::npos || !odot) return false;
            std::string oext = odot + 1;
            return (PICVIEWER_EXT && word_in_list(ext, *PICVIEWER_EXT) && word_in_list(oext, *PICVIEWER_EXT)) ||
                   (ARCHIVER_EXT && word_in_list(ext, *ARCHIVER_EXT) && word_in_list(oext, *ARCHIVER_EXT));
        };
        auto give = [&](int i) {
            std::string old = filesbbs[i].desc ? filesbbs[i].desc : "";
            store(i, keep_picture_tag(old, text, n, mode == SD_EDIT || mode == SD_REWORK));
            rewrite_or_defer();
        };
        for (int i = desc_index + 1; i < num_filesbbs && similar(filesbbs[i].name); ++i) give(i);
        for (int i = desc_index - 1; i >= 0 && similar(filesbbs[i].name); --i) give(i);
    }
    if (marked) text += std::string(" ") + QUALITY_FILE;
}
