// The kernel level: names, the QUV_CPU cap, and that the level never shows
// in quv's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/cpu_level.h"
#include "test_support.h"

namespace quv {
namespace {

// Checks the kernel levels at two heights. The first tests call the level functions directly and
// compare them with the list quv itself reports, using rank_of as an independent model of which
// level a cap should give. The last test runs the real program on a generated score under a series
// of QUV_CPU values and requires identical output files, so a kernel that differs by one byte
// fails.
const CpuLevel all_levels[] = {CpuLevel::SCALAR, CpuLevel::SSE4, CpuLevel::AVX2, CpuLevel::AVX512, CpuLevel::NEON,
    CpuLevel::WASM_SIMD128};

// The order a cap goes by; NEON, WebAssembly SIMD and SSE4 are all 128-bit.
int rank_of(CpuLevel level)
{
    // No default case, so a compiler that warns about unhandled enumerators can point out a new
    // level; until it is ranked here it gets -1, below SCALAR.
    switch (level) {
    case CpuLevel::SCALAR: return 0;
    case CpuLevel::SSE4:
    case CpuLevel::NEON:
    case CpuLevel::WASM_SIMD128: return 1;
    case CpuLevel::AVX2: return 2;
    case CpuLevel::AVX512: return 3;
    }
    return -1;
}

TEST(CpuLevel, NamesAreLowerCaseWords)
{
    // The round trip also proves the names distinct: two levels sharing one name could not both
    // come back as themselves.
    for (CpuLevel level : all_levels)
        EXPECT_EQ(level_named(level_name(level)), level) << level_name(level);
    EXPECT_EQ(std::string(level_name(CpuLevel::AVX512)), "avx512");
    EXPECT_EQ(std::string(level_name(CpuLevel::WASM_SIMD128)), "wasm-simd128");
    // Near misses: the match is on the whole word and its case, so "avx" is no prefix of "avx2"
    // and the trailing space in "avx2 " is not trimmed.
    for (const char* unknown : {"", "AVX2", "sse4.2", "avx", "avx2 ", "native", "best"})
        EXPECT_EQ(level_named(unknown), std::nullopt) << '"' << unknown << '"';
}

// The levels quv_cpu_levels lists.
std::vector<CpuLevel> runnable_levels()
{
    std::vector<CpuLevel> runnable;
    // value() throws on a name level_named does not know, so a listed level without a matching
    // name fails the calling test.
    for (const std::string& name : test::cpu_levels())
        runnable.push_back(level_named(name).value());
    return runnable;
}

TEST(CpuLevel, ScalarAlwaysRunsAndComesLast)
{
    std::vector<CpuLevel> runnable = runnable_levels();
    // Must stop here when the list is empty, since back() needs an element.
    ASSERT_FALSE(runnable.empty());
    EXPECT_EQ(runnable.back(), CpuLevel::SCALAR);
    for (CpuLevel level : all_levels)
        EXPECT_EQ(cpu_runs(level), std::find(runnable.begin(), runnable.end(), level) != runnable.end())
            << level_name(level);
}

TEST(CpuLevel, CapTakesTheBestRunnableLevelAtOrBelowIt)
{
    std::vector<CpuLevel> runnable = runnable_levels();
    // Picks the highest rank not above max_rank, with SCALAR as the floor. On a CPU listing avx2,
    // sse4 and scalar, a NEON cap has rank 1, so the answer is SSE4.
    auto best_within = [&](int max_rank) {
        CpuLevel best = CpuLevel::SCALAR;
        for (CpuLevel level : runnable)
            if (rank_of(level) <= max_rank && rank_of(level) >= rank_of(best))
                best = level;
        return best;
    };
    EXPECT_EQ(capped_level(std::nullopt), best_within(3));
    for (CpuLevel cap : all_levels) {
        CpuLevel got = capped_level(cap);
        EXPECT_TRUE(cpu_runs(got)) << level_name(cap);
        EXPECT_EQ(got, best_within(rank_of(cap))) << "cap " << level_name(cap);
        // A level the CPU has is taken as named.
        if (cpu_runs(cap)) {
            EXPECT_EQ(got, cap);
        }
    }
    EXPECT_EQ(capped_level(CpuLevel::SCALAR), CpuLevel::SCALAR);
    // An unknown QUV_CPU value caps nothing.
    EXPECT_EQ(capped_level(level_named("turbo")), capped_level(std::nullopt));
}

// A score with every kind of item, long enough for many whole chunks.
std::string score(std::size_t size)
{
    static const char* const items[] = {"O4 ", "o5", "O2", "c", "D", "e-", "F#", "g+", "A", "b", "B#", "C-", "E#", "F-",
        "8", "16 ", "L8 ", "T120 ", "*3", "+2", "R", "r4", " ", "\r\n", "\n", "; comment \x82\xa0\r\n", ";#kept\n",
        ";%2\n", "\x1a", "\x81\x40", "x", "O", "O;", "OO4"};
    // The fixed seed gives the same score on each run. Items are joined without separators, so
    // neighbours can combine: "O" followed by "8" reads as "O8".
    std::mt19937_64 rng(11);
    std::string s = "; title\r\n;#opening\r\n";
    while (s.size() < size)
        s += items[static_cast<std::size_t>(rng() % std::size(items))];
    return s;
}

TEST(CpuLevel, EveryQuvCpuValueGivesTheSameBytes)
{
    test::TempDir dir;
    test::write_file(dir / "in.mdt", score(300000));
    struct Mode {
        const char* name;
        std::vector<std::string> args;
        const char* out;
    };
    // Each mode writes the same output name once per value, so -o is needed to replace it without
    // the overwrite question.
    const Mode modes[] = {
        {"unpacked", {"-o", "in.mdt", "out.mdc"}, "out.mdc"},
        {"packed", {"-o", "-p", "in.mdt", "out-p.mdc"}, "out-p.mdc"},
        {"mdc to mdt", {"-o", "in.mdc", "out.mdt"}, "out.mdt"},
    };
    // The third mode reads in.mdc, so it must exist before the loop.
    ASSERT_EQ(test::run_quv({"-o", "in.mdt", "in.mdc"}, dir.path).status, 0);
    for (const Mode& mode : modes) {
        std::string expected;
        for (const char* value : {"scalar", "sse4", "avx2", "avx512", "neon", "unknown", ""}) {
            test::RunOptions options;
            options.env = {std::string("QUV_CPU=") + value};
            test::RunResult r = test::run_quv_with(mode.args, dir.path, options);
            // Has to end the test: after a failed run, read_file could pick up the previous
            // value's output and compare equal.
            ASSERT_EQ(r.status, 0) << mode.name << " QUV_CPU=" << value << ": " << r.err;
            std::string got = test::read_file(dir / mode.out);
            // The first value, scalar, sets the baseline for the others.
            if (expected.empty())
                expected = got;
            EXPECT_EQ(got, expected) << mode.name << " QUV_CPU=" << value;
        }
        // Guards against empty or truncated outputs that merely agree with each other.
        EXPECT_GT(expected.size(), 100000u) << mode.name;
    }
}

}  // namespace
}  // namespace quv
