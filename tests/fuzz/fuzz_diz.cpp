// Fuzz target: joining the lines of a FILE_ID.DIZ into one description.
// The first byte chooses DESC_FORMAT and MAX_FILESBBS_LINE.
#include "fuzz_common.h"
#include "ops/file_id.h"
#include "platform/dosfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fuzz_fresh();
    DESC_FORMAT = int16_t(data[0] & 0x3F);
    MAX_FILESBBS_LINE = int16_t(26 + (data[0] >> 6) * 300);
    fuzz_write("FILE_ID.DIZ", data + 1, size - 1);
    dos_file* f = dos_fopen("C:\\FILE_ID.DIZ", "r");
    if (!f) std::abort();
    std::string d = join_file_id(f);
    dos_fclose(f);
    if (d.size() > size_t(MAX_FILESBBS_LINE - 13)) std::abort();
    return 0;
}
