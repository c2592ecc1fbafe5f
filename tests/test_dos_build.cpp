// The DOS build's command processor: 123 characters at most, no exit code.
#include <gtest/gtest.h>

#include "platform/build.h"
#include "platform/process.h"
#include "run_util.h"

namespace {

TEST(DosBuild, CommandLineLimitAndNoExitCode) {
    static_assert(BUILD_DOS);
    scratch_tree t;
    t.drives("C=c", "c");
    setenv("COMSPEC", bin("kcmd").c_str(), 1);
    int err = 0;
    EXPECT_TRUE(proc_run_command("true " + std::string(119, 'x'), &err));  // 124 characters
    EXPECT_EQ(err, 20);
    EXPECT_FALSE(proc_run_command("true " + std::string(118, 'x'), &err));  // 123 characters
    EXPECT_FALSE(proc_run_command("false", &err));  // the exit code is not seen
    unsetenv("COMSPEC");
    EXPECT_TRUE(proc_run_command("true", &err));
    EXPECT_EQ(err, 2);
}

}  // namespace
