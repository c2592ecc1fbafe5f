// The screen's attributes from the profile's colours.
#pragma once

// attr_active ... attr_shadow (ui/screen.h) from the COL_ settings, and
// what stays visible on a terminal without colours.
void derive_attributes();
