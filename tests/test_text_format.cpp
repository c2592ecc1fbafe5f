// printf-style text longer than any buffer.
#include <gtest/gtest.h>

#include "platform/text_format.h"

namespace {

// A message that names a long path is never cut.
TEST(TextFormat, NeverCuts) {
    std::string path = "C:\\" + std::string(5000, 'D') + "\\FILES.BBS";
    std::string text = text_printf("Could not read %s:\n%s", path.c_str(), "No such file");
    EXPECT_EQ(text, "Could not read " + path + ":\nNo such file");
    EXPECT_EQ(text_printf("%d%%", 42), "42%");
}

}  // namespace
