// The example program of docs/libquv.md, which converts through the library's
// streaming calls, gives the bytes quv writes: for the example scores, their
// MDC forms, and a score long enough to take many pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

using quv::test::read_file;
using quv::test::RunResult;
using quv::test::TempDir;
using quv::test::write_file;

// Inputs for both directions; the test strips the "expected/" part before writing the copy.
const char* const example_files[] = {
    "menuet.mdt",
    "gavotte.mdt",
    "etude.mdt",
    "expected/menuet.mdc",
    "expected/gavotte.mdc",
    "expected/etude.packed.mdc",
};

RunResult run_example(const std::string& file, const std::string& cwd)
{
    // The emulator's words, if there are any, must come before the program they are to run.
    std::vector<std::string> argv = quv::test::emulator_command();
    argv.push_back(QUV_LIBRARY_EXAMPLE);
    argv.push_back(file);
    return quv::test::run_program(argv, cwd);
}

// quv's output for file, written beside it in dir.
std::string quv_output(const TempDir& dir, const std::string& file, const std::string& out_file)
{
    // With -o quv replaces an existing output without asking. The examples share one directory, so
    // quv_out.mdc is already there from the second score on.
    RunResult run = quv::test::run_quv({"-o", file, out_file}, dir.path);
    EXPECT_EQ(run.status, 0) << run.err;
    return read_file(dir / out_file);
}

void expect_same_as_quv(const TempDir& dir, const std::string& file)
{
    // The name needs at least four characters, or size() - 4 wraps and substr throws. Any ending
    // but ".mdt" is treated as MDC.
    bool from_mdt = file.substr(file.size() - 4) == ".mdt";
    std::string expected = quv_output(dir, file, from_mdt ? "quv_out.mdc" : "quv_out.mdt");
    // A failed run in quv_output does not stop the test, so this keeps two empty outputs from
    // passing as equal.
    ASSERT_FALSE(expected.empty());
    RunResult run = run_example(file, dir.path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, expected) << file;
}

TEST(LibraryExample, ConvertsTheExamplesAsQuvDoes)
{
    TempDir dir;
    for (const char* path : example_files) {
        // "expected/menuet.mdc" becomes "menuet.mdc". Without a slash, npos + 1 wraps to 0 and the
        // whole name is kept.
        std::string name = std::string(path).substr(std::string(path).find_last_of('/') + 1);
        write_file(dir / name, read_file(QUV_EXAMPLES_DIR "/" + std::string(path)));
        expect_same_as_quv(dir, name);
    }
}

TEST(LibraryExample, ConvertsALongScoreInManyPieces)
{
    TempDir dir;
    std::string score;
    // The size is checked only after a full round of three scores, so the last one is never cut
    // short.
    while (score.size() < 300'000)
        for (const char* name : {"menuet.mdt", "gavotte.mdt", "etude.mdt"})
            score += read_file(QUV_EXAMPLES_DIR "/" + std::string(name));
    write_file(dir / "long.mdt", score);
    expect_same_as_quv(dir, "long.mdt");
    // The long MDC input is quv's own conversion of the long score, which tests the way back at a
    // similar length.
    write_file(dir / "long.mdc", quv_output(dir, "long.mdt", "made.mdc"));
    expect_same_as_quv(dir, "long.mdc");
}

TEST(LibraryExample, RefusesAnUnknownType)
{
    TempDir dir;
    write_file(dir / "notes.txt", "C D E");
    RunResult run = run_example("notes.txt", dir.path);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // Only the start of the usage line is looked for, so the rest of its wording may change.
    EXPECT_NE(run.err.find("usage: mdcat"), std::string::npos) << run.err;
}

}  // namespace
