// Fuzz target: splitting a command line the way kcmd reads it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kcmd/cmdsplit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    kcmd_line l = kcmd_split(line);
    if (l.error.empty() && l.words.empty()) std::abort();
    // No word can hold a blank that was not inside double quotes.
    if (line.find('"') == std::string::npos)
        for (auto& w : l.words)
            if (w.find(' ') != std::string::npos) std::abort();
    return 0;
}
