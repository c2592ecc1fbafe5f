// FILE_ID.DIZ import.
#include "ops/file_id.h"

#include <cstdio>

#include "listing/filesbbs_read.h"
#include "listing/describe.h"
#include "listing/filesbbs_write.h"
#include "listing/scan.h"
#include "core/tables.h"
#include "ops/executor.h"
#include "ops/outside.h"
#include "platform/charset.h"
#include "platform/dosfile.h"
#include "platform/dosfs.h"
#include "platform/filesafe.h"
#include "platform/process.h"
#include "ui/screen.h"
#include "ui/window.h"
#include "core/settings.h"
#include "core/text.h"

namespace {

// The scratch directory of this process, at the root of the current drive:
// "\KZ" and the process number in hex, created new with mode 0700.
std::string make_scratch() {
    unsigned id = proc_id();
    for (int tries = 0; tries < 64; ++tries, ++id) {
        char name[16];
        std::snprintf(name, sizeof name, "\\KZ%06X", id & 0xFFFFFFu);
        if (dos_mkdir_private(name) == 0) return name;
        if (dos_errno != DOSERR_FILE_EXISTS) break;
    }
    return std::string();
}

// Joins the lines of FILE_ID.DIZ into one description of at most L + 1
// bytes in the encoding it goes into the area in, before the cut.  The DIZ
// is UTF-8 when its bytes are; it is converted when the area is code page
// 437 (each character without a byte there written as '?', counted in
// *missing) or the other way round.
std::string join_lines(dos_file* f, int* missing, int* charset) {
    const size_t limit = size_t(MAX_FILESBBS_LINE - 13) + 1;
    std::string raw;
    int c;
    while (raw.size() < 65536 && (c = dos_fgetc(f)) != EOF) raw += char(c);
    const int from = guess_charset(raw);
    const int to = filesbbs_charset_taking(from);
    if (charset) *charset = to;
    const std::u32string chars = text_decode(raw, from);
    std::u32string d;
    size_t used = 0, i = 0;  // bytes of d in the area's encoding; characters read
    auto put = [&](char32_t ch) {
        d += ch;
        used += char_bytes(ch, to);
    };
    while (i < chars.size() && used < limit) {
        size_t piece = 0;  // characters of this line, its line end included
        bool ended = false;
        while (used < limit && i < chars.size()) {
            char32_t ch = chars[i++];
            if (ch == '\n' || ch == '\r') {
                // A lone CR would start a line of its own for a reader that splits on CR.
                ++piece;
                put(U' ');
                if (ch == '\n') {
                    ended = true;
                    break;
                }
                continue;
            }
            // No control character of the uploader's reaches FILES.BBS: a
            // tab is a blank, the others (NUL, ESC, BEL, DEL, C1) go.
            ch = imported_char(ch);
            if (!ch) continue;
            ++piece;
            put(ch);
        }
        if (used >= limit) break;
        if (DESC_FORMAT > 0 && piece < size_t(DESC_FORMAT)) {
            for (size_t pad = size_t(DESC_FORMAT) - piece; pad > 0 && used < limit; --pad) put(U' ');
            if (used >= limit) break;
        }
        if (!ended) break;
    }
    return text_encode(d, to, missing);
}

}  // namespace

bool unpacker_of(const std::string& ext, archive_unpacker& u) {
    if (ext == "ZIP") u = {&FN_PKUNZIP, "ZIP", "FN_PKUNZIP"};
    else if (ext == "ARJ") u = {&FN_ARJ, "ARJ", "FN_ARJ"};
    else if (ext == "LZH") u = {&FN_LHARC, "LZH", "FN_LHARC"};
    else if (ARCHIVER_EXT && word_in_list(ext, *ARCHIVER_EXT)) u = {&FN_ARCHIVE, "other", "FN_ARCHIVE"};
    else return false;
    return true;
}

std::string join_file_id(dos_file* f, int* missing, int* charset) {
    std::string d = join_lines(f, missing, charset);
    cut_description(d);
    return d;
}

void load_file_id(int row) {
    std::string name = row_file_name(row);
    std::string full = std::string(cur_dir) + name;
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return;
    // A long name's extension in any case picks the unpacker as an 8.3 one
    // does; blanks that end a long name ("trail.zip ") are no part of it.
    std::string ext = txt_upper(txt_strip(name.substr(dot + 1), 'T', ' '));
    std::string line;
    archive_unpacker u;
    if (!unpacker_of(ext, u)) return;
    // Without FN_ARCHIVE the other kinds of archive are passed over.
    const opt_text* keyword = u.keyword;
    if (keyword == &FN_ARCHIVE && (!FN_ARCHIVE || FN_ARCHIVE->empty())) return;
    if (DIZ_REPLACE == DIZ_EMPTY && defer_update) {
        // In a run over many files (-D, the tagged files) only an empty
        // description or a placeholder is replaced: one the operator wrote
        // stays, and the archive is not even unpacked.  The highlighted
        // file alone is the operator's own choice.
        bool own = false;
        int index = find_description(row, name, &own);
        // A description on the lines below its entry is one too.
        if (index >= 0 && !placeholder_description(first_description_line(filesbbs[index]))) return;
    }
    if (!*keyword || (*keyword)->empty())
        fatal_box("A %s archive was to be unpacked to read its FILE_ID.DIZ,\nbut %s is not defined in the profile.",
                  u.type, u.key_name);
    std::string scratch = make_scratch();
    if (scratch.empty()) {
        error_box(EB_NOTE, "Could not create temp directory to unpack FILE_ID.DIZ:\n%s", "\\KZ*");
        return;
    }
    // Gone on every signal that ends the program, whatever waits then.
    int slot = proc_cleanup_add_dir(scratch);
    // A name with blanks stays one word for the unpacker.
    std::string word = full.find_first_of(" \t") == std::string::npos ? full : "\"" + full + "\"";
    if (ext == "ZIP" || keyword == &FN_ARCHIVE) line = **keyword + " " + word + " " + scratch + " FILE_ID.DIZ > NUL:";
    else line = **keyword + " e " + word + " " + scratch + " FILE_ID.DIZ";

    int err = 0;
    bool failed = run_unpacker(line, name, &err);
    if (!defer_update) screen_repaint(false);
    std::string desc;
    int missing = 0, charset = CS_CP437;
    if (!failed) {
        std::string diz = scratch + "\\FILE_ID.DIZ";
        // Only a plain file counts: an archive could carry a link named
        // FILE_ID.DIZ that points anywhere on the machine.
        dos_file* f = dos_is_plain_file(diz) ? dos_fopen(diz, "r") : nullptr;
        if (f) {
            desc = join_file_id(f, &missing, &charset);
            dos_fclose(f);
        }
    }
    // Whatever the unpacker left there goes with the directory (before any
    // message waits for a key); links are removed, never followed.
    bool removed = dos_remove_tree(scratch) == 0;
    if (removed) proc_cleanup_drop(slot);
    if (failed && err == PROC_ERR_TIME_LIMIT) {
        if (defer_update) {
            std::fprintf(stderr, "Time limit of %d s reached unpacking: %s\n", int(UNPACK_TIME_LIMIT),
                         printable(shown_name(full)).c_str());
            std::fflush(stderr);
        } else {
            error_box(EB_NOTE, "Time limit of %d s reached unpacking:\n%s", int(UNPACK_TIME_LIMIT),
                      shown_name(full).c_str());
        }
    } else if (failed && err != PROC_ERR_CANCELLED) {
        error_box(EB_NOTE, "Error executing external command (RC=%d):\n%s", err, line.c_str());
    }
    if (!removed) {
        error_box(EB_NOTE, "Could not remove temp directory to unpack FILE_ID.DIZ:\n%s", scratch.c_str());
        return;
    }
    if (desc.empty()) return;
    if (missing)
        error_box(EB_NOTE, "Characters that code page 437 does not have\nwere written as '?' in the description of:\n%s",
                  shown_name(name).c_str());
    if (text_kind(desc) != TK_ASCII) filesbbs_charset_taken(charset);
    set_description(row, name, desc, SD_PLAIN);
}
