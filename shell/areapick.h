// Picking a file area in the area pane.
#pragma once

// The area pick of the main screen: true when the operator picked an area
// (cur_dir and filespec are then set for the new listing).
bool area_pick();
// Lets the operator move the bar in the area pane; the key that ended it.
int area_pane_keys();
// The move destination's choice for the operations below the shell (their
// area chooser): the file pane shown inactive, then area_pane_keys.
int choose_move_area();
// The area pane back to its shown look, and the normal help line.
void area_pick_done();
