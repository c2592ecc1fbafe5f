// The batch driver.
#include "batch/batch.h"

#include <cstdio>

void run_batch() {
    std::fprintf(stderr, "Batch mode is not available in this version yet.\n");
}
