// Fuzz target: the picture size of any bytes (GIF and JPEG headers).
#include "fuzz_common.h"
#include "ops/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_fresh();
    fuzz_write("PIC.BIN", data, size);
    try {
        std::string tag = picture_size_text("C:\\PIC.BIN");
        if (tag.size() > 15 || (!tag.empty() && (tag.front() != '[' || tag.back() != ']'))) std::abort();
    } catch (const program_ended& e) {
        fuzz_allowed_end(e.code);
    }
    return 0;
}
