// The scores in examples/ and their committed MDC forms in examples/expected/,
// converted through the real binary, so the files the README shows never go
// stale. When a change to the converters is meant, regenerate them in
// examples/expected/ with:
//   quv -o ../NAME.mdt NAME.mdc && quv -o -p ../NAME.mdt NAME.packed.mdc && quv -o NAME.mdc NAME.back.mdt
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using quv::test::read_file;
using quv::test::run_quv;
using quv::test::TempDir;
using quv::test::write_file;

const char* const example_names[] = {"menuet", "gavotte", "etude"};

std::string example(const std::string& file) { return read_file(QUV_EXAMPLES_DIR "/" + file); }
std::string expected(const std::string& file) { return example("expected/" + file); }

class Example : public ::testing::TestWithParam<const char*> {
protected:
    TempDir dir;
    std::string name = GetParam();

    // Runs quv in the temp dir and returns the bytes of the file it wrote.
    std::string convert(const std::vector<std::string>& args, const std::string& out_file)
    {
        auto run = run_quv(args, dir.path);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        return read_file(dir / out_file);
    }
};

TEST_P(Example, ScoreHasContent)
{
    // An empty or missing fixture would make every comparison below vacuous.
    ASSERT_GT(example(name + ".mdt").size(), 100u);
}

TEST_P(Example, UnpackedMdcIsTheCommittedOne)
{
    write_file(dir / (name + ".mdt"), example(name + ".mdt"));
    EXPECT_EQ(convert({name + ".mdt"}, name + ".mdc"), expected(name + ".mdc"));
}

TEST_P(Example, PackedMdcIsTheCommittedOne)
{
    write_file(dir / (name + ".mdt"), example(name + ".mdt"));
    EXPECT_EQ(convert({"-p", name + ".mdt", name + ".packed.mdc"}, name + ".packed.mdc"),
        expected(name + ".packed.mdc"));
}

TEST_P(Example, MdcConvertsBackToTheCommittedMdt)
{
    write_file(dir / (name + ".mdc"), expected(name + ".mdc"));
    EXPECT_EQ(convert({name + ".mdc", name + ".back.mdt"}, name + ".back.mdt"), expected(name + ".back.mdt"));
}

// The MDT that comes back spells notes differently but must hold the same
// notes, octaves and kept text: converting it again gives the same MDC.
TEST_P(Example, BackConversionKeepsTheScore)
{
    write_file(dir / "back.mdt", expected(name + ".back.mdt"));
    EXPECT_EQ(convert({"back.mdt", "again.mdc"}, "again.mdc"), expected(name + ".mdc"));

    write_file(dir / "packed.mdc", expected(name + ".packed.mdc"));
    convert({"packed.mdc", "packed.mdt"}, "packed.mdt");
    EXPECT_EQ(convert({"-p", "packed.mdt", "repacked.mdc"}, "repacked.mdc"), expected(name + ".packed.mdc"));
}

// examples/ holds only the scores, so that a loop over examples/*.mdt or
// *.mdc in a script or the README meets no expected output.
TEST(ExamplesFolder, HoldsOnlyTheScores)
{
    std::vector<std::string> top_level;
    for (const auto& entry : std::filesystem::directory_iterator(QUV_EXAMPLES_DIR))
        top_level.push_back(entry.path().filename().string());
    std::sort(top_level.begin(), top_level.end());
    EXPECT_EQ(top_level, (std::vector<std::string>{"etude.mdt", "expected", "gavotte.mdt", "menuet.mdt"}));
}

INSTANTIATE_TEST_SUITE_P(Examples, Example, ::testing::ValuesIn(example_names),
    [](const auto& test_info) { return std::string(test_info.param); });

}  // namespace
