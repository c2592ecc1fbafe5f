// The files an area keeps beside its downloads.
#include "core/area_files.h"

#include "core/text.h"
#include "platform/console.h"
#include "ui/window.h"

namespace {

// Whether `name` is `want` (upper case) but for the case of ASCII letters.
bool same_name(std::string_view name, std::string_view want) {
    if (name.size() != want.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (ascii_upper(name[i]) != want[i]) return false;
    return true;
}

}  // namespace

bool area_own_file(std::string_view name) {
    static constexpr std::string_view lists[] = {"FILES.BBS", "FILES.BAK", "FILES.LNG", "DESCRIPT.ION", "FILES.LCK"};
    for (std::string_view l : lists)
        if (same_name(name, l)) return true;
    // KESTREL$.* : the name KESTREL$ with any extension or none.
    constexpr std::string_view own = "KESTREL$";
    return name.size() >= own.size() && same_name(name.substr(0, own.size()), own) &&
           (name.size() == own.size() || name[own.size()] == '.');
}

bool area_lock_file(std::string_view name) { return same_name(name, "FILES.LCK"); }

void refuse_area_file_named(const std::string& name) {
    con_sound(500, 300);
    // Broken after the colon: a name of twelve characters leaves the line
    // too long for the window.
    error_box(EB_NOTE, "%s belongs to the area:\nit is not tagged, moved, erased or described.",
              shown_name(name).c_str());
}
