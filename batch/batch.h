// The batch driver: the work of the command-line options, without the screen.
#pragma once

// Runs the batch options; returns the exit code (14 when areas of a run
// over all areas failed; each was reported and left as it was).
int run_batch();
