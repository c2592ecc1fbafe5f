// The screen's attributes from the profile's colours.
#include "startup/colours.h"

#include <cstdint>

#include "core/settings.h"
#include "platform/console.h"
#include "ui/screen.h"

namespace {

uint8_t attribute(uint8_t background, uint8_t foreground) { return uint8_t(((background & 7) * 16 + foreground) & 0xFF); }

}  // namespace

void derive_attributes() {
    attr_active = attribute(COL_BACKGROUND, COL_ACTIVE);
    attr_inactive = attribute(COL_BACKGROUND, COL_INACTIVE);
    attr_bar = attribute(COL_ACTIVE, COL_BACKGROUND);
    attr_popup = attribute(COL_POPUP_BACK, COL_POPUP_FORE);
    attr_popup_rev = attribute(COL_POPUP_FORE, COL_POPUP_REV);
    attr_shadow = 8;
    // What stays visible on a terminal without colours.
    con_mono_reverse_clear();
    con_mono_reverse(attr_bar);
    con_mono_reverse(attr_popup_rev);
}
