// The demonstration as the package starts it: no profile beside the
// program, so a fresh copy of the board that came with it.
#pragma once

enum shipped_demo { DEMO_NOT_SHIPPED, DEMO_LAID, DEMO_REFUSED };

// For `kestrel -DEMO` without a KESTREL.PRO beside the program: lays a
// fresh copy of the demonstration board that came with the programs (the
// package's doc/kestrel/demo-board, or the source tree's demo/) in the
// user's cache (kestrel/demo), with its profile and the manual; maps C: to
// it, makes it the current directory, and sets COMSPEC to the kcmd that came
// with the program, whatever the environment said.  DEMO_LAID: the start
// goes on there, C:\KESTREL.PRO its profile.  DEMO_NOT_SHIPPED: a profile
// lies beside the program or no board came with it (the start goes on as
// ever).  DEMO_REFUSED: said on the error stream why no copy was laid.
shipped_demo start_shipped_demo(const char* argv0);
