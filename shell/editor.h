// The description area: showing and editing a description in place.
#pragma once

#include <string>

// Draws `text` wrapped in the description area; unless `display_only`, edits
// it until Enter or Esc.  Returns whether the text was changed.
bool edit_description(std::string& text, bool display_only, bool active);
// Shows the row's description; with `edit` set, edits and stores it.
void show_description(int row, bool edit);
void clear_description_area();
