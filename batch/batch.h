// The batch driver: the work of the command-line options, without the screen.
#pragma once

void run_batch();
