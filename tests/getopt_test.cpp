/*
 * Drives quv::getopt over a table of argument vectors and checks each call's return value, optind,
 * and then errno or optarg. The scanner keeps its place between calls, so every scan here starts
 * with reset_getopt. Two further tests cover a null entry that argc counts and a new scan after
 * one that stopped inside a cluster.
 */
#include "app/getopt.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// One call's outcome: the value returned, optarg (null as "") and optind after it.
struct Step {
    int returned;
    std::string arg;
    // Counts from the program name, so args[0] has index 1. It stays on a cluster until the last
    // letter is taken: "-okp" gives 1, 1, 2.
    int index_after;
};

struct GetoptCase {
    const char* why;
    std::vector<const char*> args;  // after the program name
    // A letter followed by ':' takes an argument: in "ab:", a is a plain flag and b needs a value.
    const char* optstring;
    std::vector<Step> steps;  // up to and including the -1 or '?' that ends the scan
};

// To trace one row, take {"-ab", "v"}: 'a' leaves optind at 1 because b is still to come; 'b' ends
// the cluster, takes "v" from index 2 and moves optind to 3.
const GetoptCase getopt_cases[] = {
    {"no arguments at all", {}, "oktcp", {{-1, "", 1}}},
    {"a cluster advances optind once, after its last letter", {"-okp", "a.mdt"}, "oktcp",
        {{'o', "", 1}, {'k', "", 1}, {'p', "", 2}, {-1, "", 2}}},
    {"separate options, then the operand", {"-o", "-k", "song.mdt"}, "oktcp",
        {{'o', "", 2}, {'k', "", 3}, {-1, "", 3}}},
    {"cluster then single", {"-ko", "-p", "x"}, "oktcp", {{'k', "", 1}, {'o', "", 2}, {'p', "", 3}, {-1, "", 3}}},
    {"options only: the scan ends at argc", {"-t", "-c"}, "oktcp", {{'t', "", 2}, {'c', "", 3}, {-1, "", 3}}},
    {"a lone '-' is an operand and optind stays on it", {"-", "-o"}, "oktcp", {{-1, "", 1}}},
    {"a lone '-' after an option", {"-o", "-"}, "oktcp", {{'o', "", 2}, {-1, "", 2}}},
    {"'--' ends the options and is skipped", {"--", "-k.mdt"}, "oktcp", {{-1, "", 2}}},
    {"'--' after an option", {"-o", "--", "-p"}, "oktcp", {{'o', "", 2}, {-1, "", 3}}},
    {"anything starting with '--' ends the options", {"--okp", "x"}, "oktcp", {{-1, "", 2}}},
    {"no options are looked for after the first operand", {"song.mdt", "-o"}, "oktcp", {{-1, "", 1}}},
    {"an unknown letter", {"-x", "song.mdt"}, "oktcp", {{'?', "", 1}}},
    {"letters are case-sensitive", {"-O", "song.mdt"}, "oktcp", {{'?', "", 1}}},
    {"':' is never an option letter, even though optstring holds one", {"-:"}, "ab:", {{'?', "", 1}}},
    {"an unknown letter inside a cluster", {"-oxk"}, "oktcp", {{'o', "", 1}, {'?', "", 1}}},
    {"argument taken from the rest of the cluster", {"-bvalue", "x"}, "ab:", {{'b', "value", 2}, {-1, "", 2}}},
    {"argument after a flag in the same cluster", {"-abvalue"}, "ab:", {{'a', "", 1}, {'b', "value", 2}, {-1, "", 2}}},
    {"argument taken from the next argument, even one that looks like an option", {"-b", "-a", "x"},
        "ab:", {{'b', "-a", 3}, {-1, "", 3}}},
    {"flag then separate argument", {"-ab", "v"}, "ab:", {{'a', "", 1}, {'b', "v", 3}, {-1, "", 3}}},
    {"missing argument at the end of the vector", {"-a", "-b"}, "ab:", {{'a', "", 2}, {'?', "", 3}}},
};

TEST(Getopt, Cases)
{
    for (const GetoptCase& c : getopt_cases) {
        SCOPED_TRACE(c.why);
        std::vector<const char*> argv = {"quv"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        int argc = static_cast<int>(argv.size());
        // Added after argc is taken, so the terminator is present but not counted, as in main's
        // argv.
        argv.push_back(nullptr);

        // The row before may have ended on '?' with letters left over, as "-oxk" does.
        quv::reset_getopt();
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("call " + std::to_string(i + 1));
            const Step& want = c.steps[i];
            // Cleared so that an EINVAL seen below was set by this call and not an earlier one.
            errno = 0;
            int got = quv::getopt(argc, argv.data(), c.optstring);
            EXPECT_EQ(got, want.returned);
            EXPECT_EQ(quv::optind, want.index_after);
            if (got == '?') {
                EXPECT_EQ(errno, EINVAL);
            } else if (got != -1) {
                // A std::string must not be built from a null pointer, so null is compared as "".
                // The arg of a '?' or -1 step is not compared.
                EXPECT_EQ(quv::optarg == nullptr ? "" : std::string(quv::optarg), want.arg);
            }
        }
    }
}

TEST(Getopt, NullArgumentEndsTheOptions)
{
    // argc may count past a null entry; the scanner must not read through it.
    const char* argv[] = {"quv", "-o", nullptr, nullptr};
    quv::reset_getopt();
    // An argc of 3 counts the null at index 2; the scan ends there and optind stays on it.
    EXPECT_EQ(quv::getopt(3, argv, "oktcp"), 'o');
    EXPECT_EQ(quv::getopt(3, argv, "oktcp"), -1);
    EXPECT_EQ(quv::optind, 2);
}

TEST(Getopt, ResetStartsANewScan)
{
    // A scan that stopped mid-cluster must not leak into the next vector.
    const char* first[] = {"quv", "-ox", nullptr};
    quv::reset_getopt();
    EXPECT_EQ(quv::getopt(2, first, "oktcp"), 'o');
    EXPECT_EQ(quv::getopt(2, first, "oktcp"), '?');

    const char* second[] = {"quv", "-k", "a.mdt", nullptr};
    // The scan above ended on 'x' inside "-ox"; after the reset, reading starts again at index 1
    // of the new vector.
    quv::reset_getopt();
    EXPECT_EQ(quv::getopt(3, second, "oktcp"), 'k');
    EXPECT_EQ(quv::getopt(3, second, "oktcp"), -1);
    EXPECT_EQ(quv::optind, 2);
}

}  // namespace
