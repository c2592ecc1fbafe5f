// Fuzz target: the help file loader, then a few keys in the viewer.
#include "fuzz_common.h"
#include "shell/help.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_fresh();
    fuzz_write("KESTREL.DOC", data, size);
    try {
        con_script_keys({0x5100, 0xA100, 0x9900, 0x4F00, 0x4800, 0x4700, 27});
        show_help_file("C:\\KESTREL.DOC", "Help");
    } catch (const program_ended& e) {
        fuzz_allowed_end(e.code);
    }
    return 0;
}
