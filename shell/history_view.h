// The board's history in the shell: the runs kept, newest first; Enter
// shows what one run changed in the viewer.  Undo is khistory's.
#pragma once

void show_history();
