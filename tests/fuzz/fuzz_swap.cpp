// Fuzz target: the swap stream read back after an outside program changed
// the swap file to any bytes.
#include "fuzz_common.h"
#include "listing/swap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_fresh();
    help_path = "C:\\KESTREL.DOC";
    SWAP_MODE = SWAP_DISK;
    filesbbs_reset();
    filelist_reset();
    try {
        swap_out();
        fuzz_write(swap_file_path().substr(3), data, size);  // after "C:\\"
        swap_in();
    } catch (const program_ended& e) {
        fuzz_allowed_end(e.code);  // what was rebuilt is freed by the next start
    }
    return 0;
}
