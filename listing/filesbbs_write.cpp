// Writing FILES.BBS through KESTREL$.TMP, and storing descriptions.
#include "listing/filesbbs_write.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "listing/filesbbs_read.h"
#include "listing/scan.h"
#include "listing/sort.h"
#include "core/tables.h"
#include "core/copymove.h"
#include "platform/dosfile.h"
#include "platform/dosfs.h"
#include "platform/filesafe.h"
#include "platform/process.h"
#include "ui/window.h"
#include "core/settings.h"
#include "core/text.h"

long filesbbs_update_count = 0;
int filesbbs_lock_wait_ms = 10000;

namespace {

// The temporary file being written; removed if the program ends meanwhile,
// so that a failed write leaves nothing behind but the old FILES.BBS.
std::string writing_tmp;
dos_file* writing_file = nullptr;
int writing_slot = -1;

void remove_unfinished_tmp() {
    if (writing_file) {
        dos_fclose(writing_file);
        writing_file = nullptr;
    }
    if (!writing_tmp.empty()) {
        dos_remove(writing_tmp);
        writing_tmp.clear();
    }
    proc_cleanup_drop(writing_slot);
    writing_slot = -1;
}

std::string directory_of(const std::string& path) {
    size_t slash = path.find_last_of('\\');
    if (slash != std::string::npos) return path.substr(0, slash + 1);
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    return std::string();
}

// Text with "\n" line ends as it goes to disk (CR LF).
void append_dos_lines(std::string& out, const char* text) {
    if (!text) return;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') out += '\r';
        out += *p;
    }
}

void append_entry_line(std::string& out, const char* name, const char* desc) {
    size_t n = std::strlen(name);
    out += name;
    if (n < 12) out.append(12 - n, ' ');
    out += ' ';
    if (desc) out += desc;
    out += "\r\n";
}

std::string whole_table_text() {
    std::string out;
    out.reserve(filesbbs_on_disk.text.size() + 256);
    proc_large_buffer(out.data(), out.capacity());
    append_dos_lines(out, filesbbs_header.c_str());
    for (tbl_count i = 0; i < num_filesbbs; ++i) {
        append_entry_line(out, filesbbs[i].name, filesbbs[i].desc);
        append_dos_lines(out, filesbbs[i].extra);
    }
    return out;
}

// The directory's lock, taken before anything is looked at.  A KESTREL$.TMP
// found with the lock free was left by a writer that is gone; one found
// while another process keeps the lock belongs to a live writer, and the
// operator is asked as before.
struct dir_lock {
    dos_lock lock;
    ~dir_lock() { dos_unlock(&lock); }
};

void take_lock(const std::string& dir, const std::string& tmp, dir_lock& held) {
    if (dos_lock_dir(dir, filesbbs_lock_wait_ms, &held.lock) == 0) {
        if (dos_exists(tmp)) {
            std::fprintf(stderr, "Removed %s left by an interrupted run\n", tmp.c_str());
            std::fflush(stderr);
            dos_remove(tmp);
            if (dos_exists(tmp)) fatal_box("Could not erase %s", tmp.c_str());
        }
        return;
    }
    if (dos_exists(tmp)) {
        error_box(EB_ASK, "WARNING:  %s already exists.\n", tmp.c_str());
        dos_remove(tmp);
        if (dos_exists(tmp)) fatal_box("Could not erase %s", tmp.c_str());
    } else if (dos_errno == DOSERR_ACCESS_DENIED) {
        error_box(EB_ASK, "WARNING:  %s is being written by another process.\n", dir.c_str());
    }
}

// Writes `data` to the temporary file, on the disk before it returns; false
// when a write failed (the file is gone then).  The name is known to the
// signal handlers before the file exists: no moment is left in which a
// signal could leave it behind.
bool write_tmp(const std::string& tmp, const std::string& data, bool durable = true) {
    writing_slot = proc_cleanup_add(tmp);
    dos_file* f = dos_fopen(tmp, "wb");
    if (!f) {
        proc_cleanup_drop(writing_slot);
        writing_slot = -1;
        fatal_box("Could not open %s\n", tmp.c_str());
    }
    writing_tmp = tmp;
    writing_file = f;
    bool ok = dos_fwrite(data.data(), 1, data.size(), f) == data.size();
    // The data must be on the disk before the new file takes the old one's name.
    if (ok && durable) ok = dos_fcommit(f) == 0;
    writing_file = nullptr;
    if (dos_fclose(f) != 0) ok = false;
    if (!ok) remove_unfinished_tmp();
    return ok;
}

// The temporary file has taken its place (or stays, on the operator's word).
void tmp_done() {
    writing_tmp.clear();
    proc_cleanup_drop(writing_slot);
    writing_slot = -1;
}

// Writes `data` to the temporary file and puts it in place of `target`.
// Returns false when the move over the target failed and the operator chose
// to go on (the temporary file stays).
bool write_and_replace(const std::string& tmp, const std::string& target, const std::string& data, bool whole,
                       const dos_file_id* seen = nullptr, std::string* late = nullptr, bool* changed = nullptr) {
    if (!write_tmp(tmp, data)) {
        if (whole) fatal_box("Error writing %s in UPDATE_THIS_FILESBBS\n", tmp.c_str());
        fatal_box("Error writing %s\n", tmp.c_str());
    }
    if (dos_replace_keeping(tmp, target, seen, late, changed) != 0) {
        tmp_done();
        std::string from = txt_upper(tmp), to = txt_upper(target);
        error_box(EB_NOTE, "Rename failed from:\n%s\nto destination file:\n%s", from.c_str(), to.c_str());
        error_box(EB_ASK,
                  "Rename of:\n%s to:\n%s\nfailed with RC=%d.\nIf you continue, it may cause deletion of source file.",
                  from.c_str(), to.c_str(), int(CM_RENAME_FAILED));
        return false;
    }
    tmp_done();
    return true;
}

// FILES.BAK through the temporary file and a rename, so that a link standing
// where FILES.BAK should be is replaced, never written through.  Without its
// backup FILES.BBS is not replaced either.
void write_backup(const std::string& dir, const std::string& tmp, const std::string& text) {
    std::string bak = dir + "FILES.BAK";
    // The backup needs no flush to the disk of its own: FILES.BBS, whose
    // copy it is, is on the disk already.
    bool ok = write_tmp(tmp, text, false);
    if (ok && dos_replace(tmp, bak) != 0) {
        remove_unfinished_tmp();
        ok = false;
    }
    if (!ok) fatal_box("Copy failed from:\n%sFILES.BBS\nto destination file:\n%s", dir.c_str(), bak.c_str());
    tmp_done();
}

// --- Changes of other writers -------------------------------------------

// One entry as plain strings.
struct plain_entry {
    std::string name, desc, extra;
    bool gone = false;
};

// Entries are matched by their name as written and the how-many-th entry of
// that name they are, in file order.
std::string entry_key(const std::string& name, std::unordered_map<std::string, int>& seen) {
    int n = seen[name]++;
    return name + '\n' + std::to_string(n);
}

void parse_plain(const std::string& text, const std::string& path, std::vector<plain_entry>& out,
                 std::string& header) {
    parse_filesbbs_text(
        text, path, [&](const std::string& name, const std::string& desc) { out.push_back({name, desc, "", false}); },
        [&](const std::string& line) {
            std::string& to = out.empty() ? header : out.back().extra;
            to += line;
            to += '\n';
        });
}

// Applies this program's changes since `base` (the text it last read or
// wrote) to `disk` (the text there now) and makes the result the table.
// Returns whether both changed one entry.
bool merge_with_disk(const std::string& base, const std::string& disk, const std::string& path) {
    std::vector<plain_entry> b, t;
    std::string base_header, disk_header;
    parse_plain(base, path, b, base_header);
    parse_plain(disk, path, t, disk_header);

    std::unordered_map<std::string, size_t> base_at, disk_at;
    {
        std::unordered_map<std::string, int> seen;
        for (size_t i = 0; i < b.size(); ++i) base_at[entry_key(b[i].name, seen)] = i;
    }
    {
        std::unordered_map<std::string, int> seen;
        for (size_t i = 0; i < t.size(); ++i) disk_at[entry_key(t[i].name, seen)] = i;
    }
    // The entry desc_index points at, found again afterwards.
    std::string pointed;
    bool conflict = false;
    std::vector<bool> base_kept(b.size(), false);
    std::unordered_map<std::string, int> seen;
    for (tbl_count i = 0; i < num_filesbbs; ++i) {
        const filesbbs_entry& e = filesbbs[i];
        std::string key = entry_key(e.name, seen);
        if (i == desc_index) pointed = key;
        std::string desc = e.desc;
        auto bi = base_at.find(key);
        if (bi != base_at.end()) {
            base_kept[bi->second] = true;
            if (b[bi->second].desc == desc) continue;  // not changed by us
        }
        auto ti = disk_at.find(key);
        if (ti != disk_at.end()) {
            plain_entry& d = t[ti->second];
            if (d.desc != desc && (bi == base_at.end() || d.desc != b[bi->second].desc)) conflict = true;
            d.desc = desc;
            d.gone = false;
        } else {
            // Ours is new, or changed by us where the other writer removed it.
            if (bi != base_at.end()) conflict = true;
            t.push_back({e.name, desc, e.extra ? e.extra : "", false});
        }
    }
    // Entries this program removed.
    {
        std::unordered_map<std::string, int> seen_base;
        for (size_t i = 0; i < b.size(); ++i) {
            std::string key = entry_key(b[i].name, seen_base);
            if (base_kept[i]) continue;
            auto ti = disk_at.find(key);
            if (ti == disk_at.end()) continue;
            if (t[ti->second].desc != b[i].desc) conflict = true;
            t[ti->second].gone = true;
        }
    }

    filesbbs_reset();
    filesbbs_header = disk_header;
    for (const plain_entry& d : t) {
        if (!d.gone) filesbbs_append(d.name, d.desc, d.extra);
    }
    sort_filesbbs_table();
    desc_index = -1;
    if (!pointed.empty()) {
        std::unordered_map<std::string, int> again;
        for (tbl_count i = 0; i < num_filesbbs; ++i)
            if (entry_key(filesbbs[i].name, again) == pointed) desc_index = i;
    }
    return conflict;
}

void write_whole(const std::string& target) {
    std::string dir = directory_of(target);
    std::string tmp = dir + "KESTREL$.TMP";
    dir_lock held;
    take_lock(dir, tmp, held);
    filesbbs_disk_state& known = filesbbs_on_disk;
    if (known.path != target) {
        // Never loaded through the reader (a table built by hand): what is
        // on disk now is what the table was made from.
        known = filesbbs_disk_state{};
        known.path = target;
        known.id = dos_identity(target);
        if (known.id.exists) load_filesbbs_text(target, known.text, &known.id);
    }
    bool conflict = false;
    for (int attempt = 0;; ++attempt) {
        dos_file_id now = dos_identity(target);
        if (!(now == known.id)) {
            std::string disk;
            if (now.exists && load_filesbbs_text(target, disk, &now)) {
                if (merge_with_disk(known.text, disk, target)) conflict = true;
                known.text = std::move(disk);
                known.backed_up = false;
            }
            // A FILES.BBS removed meanwhile: the table is all there is.
            known.id = now;
            if (!now.exists) known.text.clear();
        }
        std::string out = whole_table_text();
        if (out == known.text && (known.id.exists || out.empty())) return;
        if (known.id.exists && dos_is_read_only(target))
            fatal_box("Delete of destination file failed:\n%s", txt_upper(target).c_str());
        if (known.id.exists && !known.backed_up && (BACKUP_FILESBBS || conflict)) {
            write_backup(dir, tmp, known.text);
            known.backed_up = true;
        }
        // Another writer that came in while we wrote: take its lines too.
        if (attempt < 5 && !(dos_identity(target) == known.id)) continue;
        std::string late;
        bool late_changed = false;
        if (!write_and_replace(tmp, target, out, true, &known.id, &late, &late_changed)) return;
        std::string base = std::move(known.text);
        known.text = std::move(out);
        known.id = dos_identity(target);
        if (!late_changed || attempt >= 5) return;
        // It wrote into the old file up to the very rename: merge what it
        // wrote and write once more.
        if (merge_with_disk(base, late, target)) conflict = true;
    }
}

// Copies the target's lines with the one entry (and the lines that go with
// it) put in its place.  Lines other than the entry's own are kept as they
// stand.
std::string one_entry_text(const std::string& target, const std::string& n, const std::string& d,
                           const std::string& extra) {
    std::string text, out;
    load_filesbbs_text(target, text, nullptr);
    bool written = false, skipping = false;
    auto put_ours = [&] {
        append_entry_line(out, n.c_str(), d.c_str());
        append_dos_lines(out, extra.c_str());
        written = true;
    };
    filesbbs_cursor c = filesbbs_lines(text);
    std::string line, name, desc;
    while (next_filesbbs_line(c, line, nullptr)) {
        if (!is_entry_line(line)) {
            if (!skipping) {
                out += line;
                out += "\r\n";
            }
            continue;
        }
        skipping = false;
        split_entry_line(line, name, desc);
        int cmp = compare_names(txt_upper(n).c_str(), txt_upper(name).c_str());
        if (cmp == 0) {
            // The entry it replaces goes, with the lines that belong to it.
            if (!written) put_ours();
            skipping = true;
            continue;
        }
        if (cmp < 0 && !written) put_ours();
        out += line;
        out += "\r\n";
    }
    if (!written) put_ours();
    return out;
}

void write_one(const std::string& target, const std::string& name, const std::string& desc,
               const std::string& extra) {
    std::string dir = directory_of(target);
    std::string tmp = dir + "KESTREL$.TMP";
    dir_lock held;
    take_lock(dir, tmp, held);
    std::string out = one_entry_text(target, name, desc, extra);
    if (dos_is_read_only(target))
        fatal_box("Delete of destination file failed:\n%s", txt_upper(target).c_str());
    write_and_replace(tmp, target, out, false);
}

void store(int index, const std::string& text) {
    std::string t = text;
    cut_description(t);
    char* copy = heap_text(t, "Machine storage exhausted in getting FILELIST DESC.");
    std::free(filesbbs[index].desc);
    filesbbs[index].desc = copy;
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

void UPDATE_THIS_FILESBBS(const std::string& target, const std::string& name, const std::string& desc,
                          const std::string& extra) {
    static bool cleanup_registered = (std::atexit(remove_unfinished_tmp), true);
    (void)cleanup_registered;
    ++filesbbs_update_count;
    if (target == filesbbs_path) write_whole(target);
    else write_one(target, name, desc, extra);
}

deferred_rewrite::deferred_rewrite() : saved(defer_update) { defer_update = true; }
deferred_rewrite::~deferred_rewrite() { defer_update = saved; }
void deferred_rewrite::flush() {
    if (update_pending) UPDATE_THIS_FILESBBS(filesbbs_path, "", "");
    update_pending = false;
}

bool describable_name(const std::string& name) { return !name.empty() && name[0] != '-'; }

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

bool set_description(int row, std::string& text, int mode, bool similar) {
    std::string n = row_file_name(row);
    if (!describable_name(n)) {
        error_box(EB_NOTE, "%s cannot be described in FILES.BBS:\na line that starts with \"-\" is a comment line.",
                  n.c_str());
        return false;
    }
    // One rewrite for the entry and its siblings, at the end.
    bool saved_defer = defer_update, saved_pending = update_pending;
    defer_update = true;
    update_pending = false;
    bool own = false;
    desc_index = find_description(row, &own, similar);
    if (desc_index < 0) {
        cut_description(text);
        filesbbs_append(row_entry_name(row), text, "", "Machine storage exhausted in getting FILELIST DESC.");
        place_last_filesbbs_row();
        update_pending = true;
        desc_index = find_description(row, &own, similar);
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
            std::string old = filesbbs[i].desc;
            store(i, keep_picture_tag(old, text, n, mode == SD_EDIT || mode == SD_REWORK));
        };
        for (int i = desc_index + 1; i < num_filesbbs && similar(filesbbs[i].name); ++i) give(i);
        for (int i = desc_index - 1; i >= 0 && similar(filesbbs[i].name); --i) give(i);
    }
    if (marked) text += std::string(" ") + QUALITY_FILE;
    defer_update = saved_defer;
    if (saved_defer) {
        update_pending = true;
    } else {
        update_pending = saved_pending;
        UPDATE_THIS_FILESBBS(filesbbs_path, "", "");
        desc_index = find_description(row, &own, similar);
    }
    return true;
}
