// Carrying out the action the operator chose.
#pragma once

#include "ops/actions.h"

// The action code of a key of the main screen, or 0.
int action_for_key(int key);
// Runs an action on the current listing; sets `reload` when the listing
// must be read again.
void dispatch_action(int code, bool& reload);
// Runs an operation on every tagged row; `untag` clears their tags.
void run_on_tagged(int code, bool untag);
