#include "cli/getopt.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <vector>

namespace {
TEST(Getopt, Smoke)
{
    const char* argv[] = {"quv", "-okp", "a.mdt", nullptr};
    quv::reset_getopt();
    EXPECT_EQ(quv::getopt(3, argv, "oktcp"), 'o');
}
}  // namespace
