// Reports written whole or not at all.
#include "core/report_file.h"

#include <cstdio>

#include "core/text_diff.h"
#include "ui/window.h"

#include "platform/dosfile.h"
#include "platform/dosfs.h"
#include "platform/filesafe.h"
#include "platform/process.h"

namespace {
// The temporary file's name: the report's with the extension "$$$".
std::string temp_beside(const std::string& path) {
    size_t slash = path.find_last_of("\\:");
    size_t dot = path.rfind('.');
    std::string base = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path : path.substr(0, dot);
    return base + ".$$$";
}
// The report's text as it stands (none: empty), its lines compared with
// the new text's; reports are code page 437.
bool show_changes(report_file& r) {
    std::string now, was;
    bool ok = dos_fwritten(r.file, now);
    dos_fclose(r.file);
    r.file = nullptr;
    if (!ok) return false;
    if (dos_file* old = dos_fopen(r.path, "rb")) {
        char buf[65536];
        size_t n;
        while ((n = dos_fread(buf, 1, sizeof buf, old)) > 0) was.append(buf, n);
        dos_fclose(old);
    }
    std::string diff = unified_diff(was, now, r.path, r.path + " (dry run)",
                                    [](std::string_view line) { return printable(std::string(line)); });
    std::fwrite(diff.data(), 1, diff.size(), stdout);
    std::fflush(stdout);
    return true;
}

}  // namespace

bool report_open(report_file& r, const std::string& path) {
    report_abandon(r);
    // Worked out once, whatever directory is current by the end.
    r.path = path;
    std::string full;
    if (dos_fullpath(path, full)) r.path = full;
    // A directory of that name is never replaced.
    dos_find f{};
    if (dos_stat(r.path, &f) == 0 && (f.attrib & DA_DIREC)) {
        dos_errno = DOSERR_ACCESS_DENIED;
        return false;
    }
    if (r.kind == REPORT_SHOWN) {
        r.file = dos_fopen_nameless();
        return r.file != nullptr;
    }
    r.tmp = temp_beside(r.path);
    proc_install_signal_handlers();
    r.cleanup_slot = proc_cleanup_add(r.tmp);
    r.file = dos_fopen(r.tmp, "w");
    if (r.file) return true;
    proc_cleanup_drop(r.cleanup_slot);
    r.cleanup_slot = -1;
    return false;
}

bool report_commit(report_file& r) {
    if (!r.file) return false;
    if (r.kind == REPORT_SHOWN) return show_changes(r);
    bool ok = !dos_ferror(r.file);
    if (ok) ok = dos_fcommit(r.file) == 0;
    if (dos_fclose(r.file) != 0) ok = false;
    r.file = nullptr;
    if (ok) ok = dos_replace_keeping(r.tmp, r.path) == 0;
    if (!ok) dos_remove(r.tmp);
    proc_cleanup_drop(r.cleanup_slot);
    r.cleanup_slot = -1;
    return ok;
}

void report_abandon(report_file& r) {
    if (r.file) {
        dos_fclose(r.file);
        r.file = nullptr;
        dos_remove(r.tmp);
    }
    proc_cleanup_drop(r.cleanup_slot);
    r.cleanup_slot = -1;
}
