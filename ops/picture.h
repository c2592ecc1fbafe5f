// Picture sizes: "[640x480x256]" at the front of a picture's description.
#pragma once

#include <string>

// The size tag of a GIF or JFIF JPEG file, or empty.
std::string picture_size_text(const std::string& path);
// Puts the row's picture size at the front of its description.
void update_picture_size(int row);
