#include "cli/command_line.h"
#include <gtest/gtest.h>
namespace {
TEST(SetExtension, Smoke)
{
    std::string p = "song";
    quv::set_extension(p, quv::MDT);
    EXPECT_EQ(p, "song.mdc");
}
}  // namespace
