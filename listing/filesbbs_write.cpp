// The replacement job: the directory's lock, the merge with other writers
// on disk, FILES.BAK, the temporary file put in the old one's place, and
// the lines that came in at the last moment.
#include "listing/filesbbs_write.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <string_view>
#include <thread>

#include "listing/filesbbs_merge.h"
#include "listing/filesbbs_read.h"
#include "listing/filesbbs_text.h"
#include "listing/filesbbs_tmp.h"
#include "core/tables.h"
#include "core/copymove.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/filesafe.h"
#include "ui/window.h"
#include "core/settings.h"
#include "core/text.h"

long filesbbs_update_count = 0;
long filesbbs_replace_count = 0;
int filesbbs_lock_wait_ms = 10000;
bool filesbbs_failure_throws = false;
int filesbbs_busy_wait_ms = 10000;

namespace {

std::string directory_of(const std::string& path) {
    size_t slash = path.find_last_of('\\');
    if (slash != std::string::npos) return path.substr(0, slash + 1);
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    return std::string();
}


// The area's lock (platform/area_lock), taken before anything is looked
// at, and held until the write is done.  A KESTREL$.TMP found under it was
// left by a writer that is gone.
struct dir_lock {
    area_lock lock;
    ~dir_lock() { area_lock_release(&lock); }
};

const char* const BUSY = "FILES.BBS is being written by another program";

// False, with the reason, when the lock cannot be had within the bound, or
// a temporary file left behind cannot be erased.  `dir` and `tmp` are the
// DOS names the messages give.
bool take_lock(const dos_target& file, const std::string& dir, const std::string& tmp, dir_lock& held,
               std::string& why) {
    bool window = false;
    auto waiting = [&](const std::string& holder) {
        std::string text = "Waiting for " + dir + AREA_LOCK_NAME + ", held by " + holder;
        if (operator_sees_screen()) {
            window = true;
            msg_box(text, "", MB_OPEN);
        } else {
            std::fprintf(stderr, "%s\n", text.c_str());
            std::fflush(stderr);
        }
    };
    std::string lock_why;
    area_lock_result r = dos_lock_target(file, filesbbs_lock_wait_ms, &held.lock, waiting, &lock_why);
    if (window) msg_box("", "", MB_CLOSE);
    if (r == AREA_LOCK_BUSY) {
        why = std::string(BUSY) + "\n(" + lock_why + ")";
        return false;
    }
    if (r == AREA_LOCK_FAILED) {
        why = "Could not lock " + dir + ":\n" + lock_why;
        return false;
    }
    if (r == AREA_LOCKED_DIR_ONLY) {
        // Said once an area: only this machine's programs are kept out.
        static std::set<std::string> said;
        if (said.insert(dir).second)
            note_to_operator("No " + std::string(AREA_LOCK_NAME) + " in " + dir + ": " + lock_why +
                             "; the area is locked on this machine only");
    }
    if (dos_tmp_exists(file)) {
        std::fprintf(stderr, "Removed %s left by an interrupted run\n", tmp.c_str());
        std::fflush(stderr);
        dos_tmp_remove(file);
    }
    if (!dos_tmp_exists(file)) return true;
    why = "Could not erase " + tmp;
    return false;
}

using steady = std::chrono::steady_clock;

void nap(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

long ms_since(steady::time_point t) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - t).count());
}


change_witness witness;

bool tell_witness(const std::string& target, const std::string& before, bool existed, const text_source& after,
                  std::string& why, const std::string& dropped = std::string()) {
    return !witness.told || witness.told(filesbbs_change{target, before, existed, after, dropped}, why);
}

// What one write works on.  The whole-table write keeps its knowledge of
// the file in filesbbs_on_disk; the edit of another area's file in locals.
enum write_mode { WRITE_WHOLE_TABLE, WRITE_EDIT };

struct write_job {
    std::string target, dir, tmp;
    dos_target file;
    write_mode mode = WRITE_WHOLE_TABLE;
    bool whole() const { return mode == WRITE_WHOLE_TABLE; }
    const text_edit* edit = nullptr;  // WRITE_EDIT's
    std::string* base = nullptr;    // the bytes last read or written
    dos_file_id* base_id = nullptr;
    std::string reason;             // why the write failed
    const area_lock* lock = nullptr;  // the area's, while it is held
    std::string dropped;            // the lines of changes another writer's removal undid
    std::vector<std::string> dropped_files;  // their files, said once the write is done
    line_ends ends = ENDS_CRLF;     // how the file's lines end, from the base
};

// The merge with another writer's text.  A change to an entry that writer
// removed together with its file is dropped, and said so.
int merge(write_job& j, const std::string& base, const std::string& disk, bool in_place) {
    std::vector<plain_entry> dropped;
    int m = merge_with_disk(base, disk, j.target, in_place,
                            [&](const std::string& name) { return dos_exists(j.dir + name); }, &dropped);
    for (const plain_entry& d : dropped) {
        j.dropped_files.push_back(j.dir + d.name);
        append_entry_line(j.dropped, d.name.c_str(), d.desc.c_str(), d.lead.c_str(), j.ends);
        append_dos_lines(j.dropped, d.extra.c_str(), j.ends);
    }
    return m;
}

// Said once the write is done and the lock let go: a window waits for a key.
void say_dropped(write_job& j) {
    for (const std::string& f : j.dropped_files)
        note_to_operator(f + " was removed by another program; your change was not kept");
    j.dropped_files.clear();
}

// Whether the area's lock is still this process's, else the reason.
bool lock_still_held(write_job& j) {
    std::string why;
    if (!j.lock || area_lock_held(*j.lock, &why)) return true;
    j.reason = "Could not write " + j.target + ":\n" + why;
    return false;
}

// A KESTREL$.OLD that a killed run left: the lines that file gained after
// the killed run had read it (all it has that the current file lacks,
// where that is not known) are appended to FILES.BBS, then it goes.  Done
// first, whatever other writers are doing: a writer in the middle of a
// line is given the settling time to end it.  False, with the reason, when
// it cannot be done; the write then replaces nothing, so that the link
// never stands for two files.
bool merge_leftover(write_job& j, steady::time_point deadline) {
    int64_t read_size = -1;
    std::string old_path = dos_leftover_old(j.file, &read_size);
    if (old_path.empty()) return true;
    // A writer that still has that file open is let finish its line.
    while (dos_leftover_writers(old_path) == 1 && steady::now() < deadline) nap(10);
    std::string old;
    if (dos_read_host(old_path, old) != 0) {
        j.reason = "Could not read " + old_path + ":\n" + dos_error_text();
        return false;
    }
    if (read_size >= 0) {
        // A line the killed run had only the start of is taken whole.
        size_t from = size_t(read_size);
        if (from > 0 && old[from - 1] != '\n') {
            size_t start = old.rfind('\n', from - 1);
            from = start == std::string::npos ? 0 : start + 1;
        }
        old.erase(0, from);
    }
    for (;;) {
        std::string now;
        dos_file_id nid;
        if (dos_target_read(j.file, now, &nid) != 0) {
            if (dos_errno != DOSERR_FILE_NOT_FOUND) {
                j.reason = "Could not read " + j.target + ":\n" + dos_error_text();
                return false;
            }
            now.clear();
            nid = dos_file_id{};
        }
        if (nid.exists && !now.empty() && !ends_in_line_end(now) && !filesbbs_settled(nid) && steady::now() < deadline) {
            nap(10);
            continue;
        }
        const line_ends ends = line_ends_of(now.empty() ? old : now);
        std::string lacking = lines_lacking(old, now, nullptr, ends);
        if (lacking.empty()) break;
        if (!now.empty() && !ends_in_line_end(now)) {
            std::string end;
            append_line_end(end, ends);
            lacking = end + lacking;
        }
        text_source after = [&](const text_sink& put) {
            if (put(now)) put(lacking);
        };
        if (!tell_witness(j.target, now, nid.exists, after, j.reason)) return false;
        if (!lock_still_held(j)) return false;
        if (nid.exists) {
            if (dos_target_append(j.file, lacking) == 0) break;
            j.reason = "Could not write " + j.target + ":\n" + dos_error_text();
            return false;
        }
        // FILES.BBS is gone: the lines are all there is.
        dos_file_id put;
        dos_old_file none;
        if (write_tmp(j.file, lacking, TMP_ON_DISK) == TMP_WRITTEN && dos_replace_target(j.file, &put, &none) == 0) {
            tmp_done();
            break;
        }
        remove_unfinished_tmp();
        j.reason = "Could not write " + j.target;
        return false;
    }
    std::fprintf(stderr, "Merged %s left by an interrupted run\n", old_path.c_str());
    std::fflush(stderr);
    dos_remove_leftover(old_path);
    return true;
}

// FILES.BAK: the text that stood on disk, with FILES.BBS's mode and owner.
void write_backup_of(write_job& j, const std::string& text) {
    std::string bak = j.dir + "FILES.BAK";
    // Neither its data nor its name is waited for here: the disk is started
    // on them, and the replacement of FILES.BBS, which syncs the directory,
    // takes them to the disk before the new file's name.
    bool ok = write_tmp(j.file, text, TMP_STARTED) == TMP_WRITTEN;
    if (ok) dos_tmp_take_owner_mode(j.file);
    if (ok && dos_tmp_to_backup(j.file) != 0) {
        remove_unfinished_tmp();
        ok = false;
    }
    if (!ok) fatal_box("Copy failed from:\n%sFILES.BBS\nto destination file:\n%s", j.dir.c_str(), bak.c_str());
    tmp_done();
}

enum { JOB_WRITTEN, JOB_NOTHING, JOB_FAILED, JOB_REFUSED };

// A write that cannot go on: the whole table's ends the program (or in a
// batch run the area); the one entry's returns with its reason.
int failed(write_job& j, const std::string& reason) {
    if (j.whole()) fatal_box("%s", reason.c_str());
    j.reason = reason;
    return JOB_FAILED;
}

// The file replaced is read once more: what was written into it while it
// was replaced (after its writers let go of it) is appended to the new
// file.  False when a writer kept it open past the bound (the link stays,
// for the next run to merge).
bool take_late_lines(write_job& j, dos_old_file& old, const std::string& base, const dos_file_id& base_id,
                     const text_source& written, const dos_file_id& put, size_t written_size,
                     steady::time_point deadline, bool* appended) {
    *appended = false;
    if (old.fd < 0) return true;
    while (dos_old_writers(old) == 1) {
        if (steady::now() > deadline) {
            dos_old_close(old, false);
            return false;
        }
        nap(10);
    }
    dos_file_id oid = dos_old_identity(old);
    if (oid == base_id) {
        dos_old_close(old, true);
        return true;
    }
    std::string late;
    // The text written, made again only where late lines need it.
    std::string written_text;
    int r = dos_old_read_after(old, base, late);
    if (r < 0) {
        dos_old_close(old, false);
        return false;
    }
    if (r == 0) {
        std::string all;
        dos_old_read_after(old, std::string(), all);
        written_text = source_text(written, 0);
        late = lines_lacking(all, written_text, &base, j.ends);
    } else if (!base.empty() && !ends_in_line_end(base)) {
        // The base's last line was continued: the line whole.
        size_t start = base.rfind('\n');
        start = start == std::string::npos ? 0 : start + 1;
        late = base.substr(start) + late;
    }
    // What came into the new file meanwhile, after the text written, while
    // it is still the file put in place: a writer in the middle of a line
    // there has its line ended before anything is put after it.
    std::string after;
    dos_file_id nid;
    steady::time_point waited = steady::now();
    auto still_put = [&] {
        return nid.exists && nid.dev == put.dev && nid.ino == put.ino && nid.size >= int64_t(written_size);
    };
    while (!late.empty() && dos_target_read_range(j.file, written_size, SIZE_MAX, after, &nid) == 0 && still_put() &&
           !after.empty() && !ends_in_line_end(after) && !filesbbs_settled(nid) && ms_since(waited) < filesbbs_settle_ms)
        nap(1);
    if (!late.empty() && !ends_in_line_end(late)) append_line_end(late, j.ends);
    if (!late.empty() && dos_target_append(j.file, late) != 0) {
        dos_old_close(old, false);
        return false;
    }
    *appended = !late.empty();
    dos_old_close(old, true);
    return true;
}

// Whether another writer has appended to the file, within the settling
// time, the start of a line without its end: a writer that appends a line
// in pieces, opening the file for each.  Its line is not to go half into
// the file replaced and half into the new one.
bool ends_mid_line(write_job& j, const std::string& base) {
    std::string tail;
    const dos_file_id& was = *j.base_id;
    dos_file_id id = dos_target_identity(j.file);
    // Only what follows the base in the same file is looked at: any other
    // change is the loop's to take once it has settled.
    if (id == was || !id.exists || !was.exists || id.dev != was.dev || id.ino != was.ino ||
        id.size <= int64_t(base.size()))
        return false;
    if (dos_target_read_range(j.file, base.size(), SIZE_MAX, tail, &id) != 0 || tail.empty()) return false;
    return !ends_in_line_end(tail) && !filesbbs_settled(id);
}

int run_job(write_job& j) {
    std::string& base = *j.base;
    dos_file_id& base_id = *j.base_id;
    steady::time_point deadline = steady::now() + std::chrono::milliseconds(filesbbs_busy_wait_ms);
    bool clash = false, other_change = false, backup_taken = false;
    int late_rounds = 0;
    dos_file_id last_seen = base_id;
    steady::time_point last_change = steady::now();
    known_starts known, written_known;
    auto busy = [&] {
        j.reason = BUSY;
        return JOB_FAILED;
    };
    for (;;) {
        if (steady::now() > deadline) return busy();
        dos_file_id cur = dos_target_identity(j.file);
        if (!(cur == last_seen)) {
            last_seen = cur;
            last_change = steady::now();
        }
        bool grew = false;
        if (!(cur == base_id)) {
            bool same_file = cur.exists && base_id.exists && cur.dev == base_id.dev && cur.ino == base_id.ino;
            if (same_file && cur.size >= int64_t(base.size())) {
                std::string tail;
                dos_file_id rid;
                int r = dos_target_read_after(j.file, base, tail, &rid);
                if (r < 0) {
                    if (dos_errno == DOSERR_FILE_NOT_FOUND) continue;
                    return failed(j, "Could not read " + j.target + ":\n" + dos_error_text());
                }
                if (r == 1) {
                    // It only grew: another writer's appended lines, merged
                    // at once, and the write goes on (what is appended while
                    // it writes is taken from the old file after the
                    // replacement).  A last line still without its end is
                    // left to come with those, unless it has stayed so.
                    size_t whole_lines = tail.rfind('\n');
                    whole_lines = whole_lines == std::string::npos ? 0 : whole_lines + 1;
                    if (whole_lines < tail.size() && ms_since(last_change) < filesbbs_settle_ms)
                        tail.resize(whole_lines);
                    if (!tail.empty() && j.whole()) {
                        if (!base.empty() && !ends_in_line_end(base)) {
                            // Its last line was continued: merged as a change.
                            if (merge(j, base, base + tail, false) == MERGE_CLASH) clash = true;
                            known.clear();
                        } else {
                            known.changed_from(apply_appended(base, tail, j.target));
                        }
                    }
                    base += tail;
                    base_id = rid;
                    base_id.size = int64_t(base.size());
                    grew = true;
                }
            }
            if (!grew) {
                // A new file put in place by a rename is whole: the other
                // writer's word.  Any other change is taken once it has settled.
                bool renamed = cur.exists && !same_file;
                if (!renamed && ms_since(last_change) < filesbbs_settle_ms && !filesbbs_settled(cur)) {
                    nap(20);
                    continue;
                }
                known.clear();
                if (!cur.exists) {
                    // Removed meanwhile: what this program has is all there is.
                    base.clear();
                    base_id = cur;
                    continue;
                }
                std::string disk;
                dos_file_id did;
                if (dos_target_read(j.file, disk, &did) != 0) {
                    if (dos_errno == DOSERR_FILE_NOT_FOUND) continue;
                    return failed(j, "Could not read " + j.target + ":\n" + dos_error_text());
                }
                if (!(did == cur)) continue;
                if (j.whole()) {
                    int m = merge(j, base, disk, same_file);
                    if (m == MERGE_REFUSED) return busy();
                    if (m == MERGE_CLASH) clash = true;
                }
                other_change = true;
                base = std::move(disk);
                base_id = did;
                continue;
            }
        }
        // Lines end as the file's do.
        line_ends ends = line_ends_of(base);
        if (ends != j.ends) {
            known.clear();
            j.ends = ends;
        }
        std::optional<own_ends> own;
        if (j.ends == ENDS_OWN && j.whole()) own.emplace(base);
        own_ends* ownp = own ? &*own : nullptr;
        // The whole table's text is made in pieces as it is compared and
        // written; the one entry's in one.
        std::string one;
        if (!j.whole()) one = (*j.edit)(base);
        text_source out = [&](const text_sink& put) {
            if (j.whole()) whole_table_pieces(put, j.ends);
            else put(one);
        };
        // The whole table's text as far as it is the base's: written from
        // the base, and only the rest made again.
        same_start kept;
        bool same = j.whole() ? (kept = whole_table_against(base, j.ends, known.best(), ownp)).whole : same_text(out, base);
        if (same && (base_id.exists || base.empty())) return JOB_NOTHING;
        known.add(kept);
        text_source to_write = [&](const text_sink& put) {
            if (!j.whole()) {
                put(one);
                return;
            }
            // Where its pieces end is noted: the start of the next base.
            written_known.clear();
            size_t bytes = 0;
            if (kept.entries > 0) {
                if (!put(std::string_view(base).substr(0, kept.bytes))) return;
                bytes = kept.bytes;
                written_known.add(kept);
            }
            tbl_count next = kept.entries;
            if (ownp) ownp->restart(std::string_view(base).substr(0, kept.bytes));
            whole_table_pieces(
                [&](std::string_view p) {
                    if (!put(p)) return false;
                    bytes += p.size();
                    written_known.add(same_start{bytes, next, false});
                    return true;
                },
                j.ends, kept.entries, &next, ownp);
        };
        if (base_id.exists && dos_target_read_only(j.file)) {
            if (j.whole()) fatal_box("Delete of destination file failed:\n%s", txt_upper(j.target).c_str());
            j.reason = "Delete of destination file failed:\n" + txt_upper(j.target);
            return JOB_FAILED;
        }
        // A writer that holds the file open, or is in the middle of a line,
        // is waited for.
        if (dos_target_writers(j.file) == 1 || ends_mid_line(j, base)) {
            nap(20);
            continue;
        }
        // A change the history cannot record is not made.
        if (!tell_witness(j.target, base, base_id.exists, to_write, j.reason, j.dropped)) return JOB_REFUSED;
        j.dropped.clear();
        if (witness.kind == WITNESS_PRETENDS) {
            // Taken as written: the text is what this program knows of the file.
            std::string made = j.whole() ? source_text(to_write, 0) : std::move(one);
            base = std::move(made);
            known.clear();
            ++filesbbs_replace_count;
            return JOB_WRITTEN;
        }
        if (j.whole() && base_id.exists && !backup_taken &&
            ((BACKUP_FILESBBS && (!filesbbs_on_disk.backed_up || other_change)) || clash)) {
            write_backup_of(j, base);
            filesbbs_on_disk.backed_up = true;
            backup_taken = true;
        }
        size_t out_size = 0;
        piece_sums sums;
        tmp_result w = write_tmp(j.file, j.whole() ? summed(to_write, sums) : to_write, TMP_ON_DISK, &out_size);
        if (w == TMP_NOT_OPENED) return failed(j, j.whole() ? "Could not open " + j.tmp + "\n" : "Could not open " + j.tmp);
        if (w == TMP_NOT_WRITTEN)
            return failed(j, j.whole() ? "Error writing " + j.tmp + " in UPDATE_THIS_FILESBBS\n" : "Error writing " + j.tmp);
        if (ends_mid_line(j, base)) {
            remove_unfinished_tmp();
            nap(2);
            continue;
        }
        // Changed in another way than by appending while the new text was
        // written: looked at again.  Appended lines are taken from the old
        // file after the replacement.
        dos_file_id now = dos_target_identity(j.file);
        bool grown = now.exists && base_id.exists && now.dev == base_id.dev && now.ino == base_id.ino &&
                     now.size >= base_id.size;
        if (!(now == base_id) && !grown) {
            remove_unfinished_tmp();
            continue;
        }
        // A lock the server has dropped keeps nobody out: nothing is replaced.
        if (!lock_still_held(j)) {
            remove_unfinished_tmp();
            return JOB_REFUSED;
        }
        dos_file_id put;
        dos_old_file old;
        if (dos_replace_target(j.file, &put, &old, base.size()) != 0) {
            tmp_done();
            std::string from = txt_upper(j.tmp), to = txt_upper(j.target);
            if (!j.whole()) {
                dos_tmp_remove(j.file);
                j.reason = "Rename of:\n" + from + " to:\n" + to + "\nfailed.";
                return JOB_FAILED;
            }
            error_box(EB_NOTE, "Rename failed from:\n%s\nto destination file:\n%s", from.c_str(), to.c_str());
            error_box(EB_ASK,
                      "Rename of:\n%s to:\n%s\nfailed with RC=%d.\nIf you continue, it may cause deletion of source "
                      "file.",
                      from.c_str(), to.c_str(), int(CM_RENAME_FAILED));
            return JOB_NOTHING;
        }
        tmp_done();
        std::string old_base = std::move(base);
        base.clear();
        dos_file_id old_id = base_id;
        base_id = put;
        bool appended = false;
        bool late_taken = take_late_lines(j, old, old_base, old_id, out, put, out_size, deadline, &appended);
        // The text written is the base from now on, in the old one's place,
        // so that the two are never held together: read back from the file
        // where it still stands there as written, else made again.
        if (j.whole()) {
            base = std::move(old_base);
            if (dos_target_read_range(j.file, 0, out_size, base, nullptr) != 0 || !matches_sums(base, sums)) {
                std::string().swap(base);
                base = source_text(out, out_size);
            }
            known = written_known;
        } else {
            base = std::move(one);
        }
        if (!late_taken) return busy();
        // Lines that came in at the last moment stand at the end of the new
        // file; one more round puts them in their place.  Whatever comes in
        // during that round stays at the end, so that a writer that never
        // pauses cannot keep this one going.
        if (appended && j.whole() && ++late_rounds < 2) continue;
        ++filesbbs_replace_count;
        return JOB_WRITTEN;
    }
}

// `reason` is BUSY, followed by the lock's holder when it was the lock
// that was waited for.
[[noreturn]] void end_busy(const std::string& target, const std::string& reason) {
    std::string holder = reason.substr(std::string(BUSY).size());
    if (filesbbs_failure_throws) {
        error_box(EB_NOTE, "%s:\n%s%s\nThe change was not saved; the area is read again.", BUSY, target.c_str(),
                  holder.c_str());
        throw filesbbs_not_saved{};
    }
    fatal_box("%s:\n%s%s", BUSY, target.c_str(), holder.c_str());
}

// A whole-table write that did not go through.
[[noreturn]] void end_whole(const std::string& target, const std::string& reason) {
    if (reason.rfind(BUSY, 0) == 0) end_busy(target, reason);
    fatal_box("%s", reason.c_str());
}

bool prepare_job(write_job& j, const std::string& target, dir_lock& held) {
    j.target = target;
    j.dir = directory_of(target);
    j.tmp = j.dir + "KESTREL$.TMP";
    // The directory, the file, the temporary file and FILES.BAK are found
    // on the host once, and carried.
    if (!dos_resolve_target(target, &j.file, target_siblings{"KESTREL$.TMP", "FILES.BAK"})) {
        j.reason = "Could not open " + target + "\n";
        return false;
    }
    if (witness.kind == WITNESS_PRETENDS) return true;
    if (!take_lock(j.file, j.dir, j.tmp, held, j.reason)) return false;
    j.lock = &held.lock;
    return merge_leftover(j, steady::now() + std::chrono::milliseconds(filesbbs_busy_wait_ms));
}

void write_whole(const std::string& target) {
    write_job j;
    dir_lock held;
    if (!prepare_job(j, target, held)) end_whole(target, j.reason);
    filesbbs_disk_state& known = filesbbs_on_disk;
    if (known.path != target) {
        // Never loaded through the reader (a table built by hand): what is
        // on disk now is what the table was made from.
        known = filesbbs_disk_state{};
        known.path = target;
        if (dos_target_read(j.file, known.text, &known.id) != 0) {
            if (dos_errno != DOSERR_FILE_NOT_FOUND) fatal_box("Could not read %s:\n%s", target.c_str(), dos_error_text());
            known.text.clear();
            known.id = dos_file_id{};
        }
    }
    j.base = &known.text;
    j.base_id = &known.id;
    int done;
    try {
        done = run_job(j);
    } catch (const filesbbs_refusal& r) {
        area_lock_release(&held.lock);
        error_box(EB_NOTE, "%s\n\nAnother program changed this FILES.BBS; it is left as it was.", r.reason.c_str());
        return;
    }
    // What is said waits for a key: the lock is let go first.
    area_lock_release(&held.lock);
    say_dropped(j);
    if (done == JOB_REFUSED && filesbbs_failure_throws) {
        // The session goes on; the area is read again.
        error_box(EB_NOTE, "%s\n%s", target.c_str(), j.reason.c_str());
        throw filesbbs_not_saved{};
    }
    if (done == JOB_FAILED || done == JOB_REFUSED) end_whole(target, j.reason);
}

}  // namespace

void install_change_witness(change_witness w) { witness = w.told ? std::move(w) : change_witness{}; }
bool changes_pretended() { return witness.told && witness.kind == WITNESS_PRETENDS; }

bool put_filesbbs_entry(const std::string& target, const filesbbs_put& entry, std::string& why) {
    text_edit edit = [&](const std::string& now) {
        return one_entry_text(now, entry.name, entry.desc, entry.extra, entry.lead);
    };
    return edit_filesbbs(target, edit, why);
}

bool edit_filesbbs(const std::string& target, const text_edit& edit, std::string& why) {
    install_tmp_cleanup();
    ++filesbbs_update_count;
    write_job j;
    dir_lock held;
    j.mode = WRITE_EDIT;
    j.edit = &edit;
    std::string base;
    dos_file_id base_id;
    j.base = &base;
    j.base_id = &base_id;
    bool ok = prepare_job(j, target, held);
    if (ok && dos_target_read(j.file, base, &base_id) != 0) {
        base.clear();
        base_id = dos_file_id{};
        if (dos_errno != DOSERR_FILE_NOT_FOUND) {
            j.reason = std::string("Could not read ") + target + ":\n" + dos_error_text();
            ok = false;
        }
    }
    if (ok) {
        int done = run_job(j);
        if (done == JOB_FAILED || done == JOB_REFUSED) ok = false;
    }
    if (!ok) why = j.reason;
    return ok;
}

namespace {

// The listed area's FILES.BBS row (when the listing shows it) takes the
// file's size and time as they are on disk now.
void restamp_filesbbs_row() {
    size_t slash = filesbbs_path.find_last_of('\\');
    std::string name = txt_upper(filesbbs_path.substr(slash + 1));
    dos_find f{};
    bool there = false;
    for (int row = 0; row < num_filelist; ++row) {
        if (filelist[row].state != FL_FILE && filelist[row].state != FL_TAGGED) continue;
        if (txt_upper(row_file_name(row)) != name) continue;
        if (!there && dos_stat(filesbbs_path, &f) != 0) return;
        there = true;
        int64_t known = filelist[row].mtime_ns;
        row_put_stamp(filelist[row], f, false);
        if (!f.mtime_ns) filelist[row].mtime_ns = known;
    }
}

}  // namespace

void UPDATE_THIS_FILESBBS() {
    install_tmp_cleanup();
    ++filesbbs_update_count;
    // A FILES.BBS that could not be read is never written.
    if (filesbbs_refused) return;
    write_whole(filesbbs_path);
    restamp_filesbbs_row();
}

deferred_rewrite::deferred_rewrite() : saved(defer_update) { defer_update = true; }
deferred_rewrite::~deferred_rewrite() { defer_update = saved; }
void deferred_rewrite::flush() {
    // Within another guard the rewrite is that one's to make.
    if (saved) return;
    if (update_pending) UPDATE_THIS_FILESBBS();
    update_pending = false;
}
