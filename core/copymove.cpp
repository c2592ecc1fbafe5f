// Copying and moving one file.
#include "core/copymove.h"

#include "platform/dosfile.h"
#include "platform/dosfs.h"
#include "platform/filesafe.h"
#include "ui/window.h"
#include "core/area_files.h"
#include "core/text.h"

namespace {

// The last component of a DOS path.
std::string base_of(const std::string& path) {
    size_t slash = path.find_last_of("\\:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// In upper case, but for a long name at the end, which keeps its spelling.
std::string upper_path(const std::string& path) {
    std::string base = base_of(path);
    if (!dos_is_long_name(base)) return txt_upper(path);
    return txt_upper(path.substr(0, path.size() - base.size())) + base;
}

bool opens_for_reading(const std::string& path) {
    dos_file* f = dos_fopen(path, "rb");
    if (!f) return false;
    dos_fclose(f);
    return true;
}

}  // namespace

int copy_move_file(std::string& source, std::string& dest, int mode) {
    if (source.size() < 2 || source[1] != ':')
        fatal_box("A copy/move operation was attempted and the full drive/path\nwas not specified:\n%s",
                  shown_name(source).c_str());
    if (dest.size() < 2 || dest[1] != ':')
        fatal_box("A copy/move operation was attempted and the full drive/path\nwas not specified:\n%s",
                  shown_name(dest).c_str());
    source = upper_path(source);
    dest = upper_path(dest);
    // A file keeps its name on the host as it is spelled there: a move or
    // copy under the same name never changes its case.
    std::string spelled;
    if (txt_upper(base_of(source)) == txt_upper(base_of(dest)) && dos_host_name(source, spelled))
        dest = dest.substr(0, dest.size() - base_of(dest).size()) + spelled;
    // An area's list, its backup or its DESCRIPT.ION is never carried off,
    // nor written over by a download, whatever the operator answers.
    if (area_own_file(base_of(source))) {
        std::string named = base_of(source);
        dos_host_name(source, named);
        refuse_area_file_named(named);
        return CM_AREA_FILE;
    }
    if (area_own_file(base_of(dest))) {
        error_box(EB_NOTE, "%s belongs to its area: no file is moved or copied onto it.", shown_name(dest).c_str());
        return CM_AREA_FILE;
    }
    bool same_drive = source[0] == dest[0];
    bool move = mode >= CM_MOVE_KEEP;

    // A file copied or moved onto itself would be destroyed by the copy.
    if (dos_same_file(source, dest)) return CM_EXISTS;

    bool dest_exists = opens_for_reading(dest);
    if (dest_exists) {
        if (mode == CM_COPY_KEEP || mode == CM_MOVE_KEEP) return CM_EXISTS;
        if (mode == CM_COPY_ASK || mode == CM_MOVE_ASK) {
            int key = msg_box("CAUTION - Destination file already exists:\n" + shown_name(dest),
                              "Hit 'Y' to continue or 'N' to abort", MB_WAIT);
            if (key != 'Y' && key != 'y') return CM_EXISTS;
            mode = mode == CM_MOVE_ASK ? CM_MOVE_REPLACE : CM_COPY_REPLACE;
        }
    }
    dos_file* in = dos_fopen(source, "rb");
    if (!in) {
        error_box(EB_NOTE, "The source file for the copy does not exist:\n%s", shown_name(source).c_str());
        return CM_NO_SOURCE;
    }
    bool renamed = false;
    if (move && same_drive && dest_exists && dos_is_read_only(dest)) {
        dos_fclose(in);
        fatal_box("Delete of destination file failed:\n%s", shown_name(dest).c_str());
    }
    if (move && same_drive) {
        // The new file takes the old one's place in one step, so that no
        // moment exists at which neither is there.
        if (dos_replace(source, dest) == 0) {
            renamed = true;
        } else if (dos_errno != DOSERR_NOT_SAME_DEVICE) {
            dos_fclose(in);
            error_box(EB_NOTE, "Rename failed from:\n%s\nto destination file:\n%s", shown_name(source).c_str(),
                      shown_name(dest).c_str());
            return CM_RENAME_FAILED;
        }
        // One drive letter over two host file systems: copy as between drives.
    }
    if (renamed) {
        dos_fclose(in);
    } else {
        dos_file* out = dos_fopen(dest, "wb");
        if (!out) {
            dos_fclose(in);
            error_box(EB_NOTE, "Could not open destination file for writing:\n%s", shown_name(dest).c_str());
            return CM_NO_DEST;
        }
        char buf[256];
        bool failed = false;
        for (;;) {
            size_t n = dos_fread(buf, 1, sizeof buf, in);
            if (n == 0) break;
            if (dos_fwrite(buf, 1, n, out) < n) {
                failed = true;
                break;
            }
        }
        dos_fclose(in);
        // A full disk often shows only when the last buffer goes out.
        if (dos_fcommit(out) != 0) failed = true;
        if (dos_fclose(out) != 0) failed = true;
        if (failed) {
            dos_remove(dest);
            fatal_box("Copy failed from:\n%s\nto destination file:\n%s", shown_name(source).c_str(),
                      shown_name(dest).c_str());
        }
        // A moved file stays the board's: owner, group and mode go with it.
        if (move) dos_keep_owner_mode(dest, source);
        if (move && dos_remove(source) != 0) {
            error_box(EB_NOTE, "Delete of source file failed:\n%s", shown_name(source).c_str());
            return CM_SOURCE_KEPT;
        }
    }
    if (!opens_for_reading(dest))
        fatal_box("Final check of destination file failed:\n%s", shown_name(dest).c_str());
    return CM_OK;
}
