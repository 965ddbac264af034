// Status 8 through the real binary on a disk that really fills up.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>

#include "cli_cases.h"
#include "test_support.h"

namespace quv::test {
namespace {

namespace fs = std::filesystem;

const std::string SIGNATURE = ";\x1a\r\n;#@QVCMDT01>\r\n";
using cli_data::WRITE_ERROR;
using texts::progress;
using texts::question;
using texts::started;

// Runs quv with its file size limit set, so writes past it fail as on a full disk.
RunResult run_with_limit(const std::vector<std::string>& args, const std::string& cwd, std::uint64_t limit,
    std::string_view stdin_bytes = {})
{
    RunOptions options;
    options.stdin_bytes = stdin_bytes;
    options.file_size_limit = static_cast<long>(limit);
    return run_quv_with(args, cwd, options);
}

std::string repeated(const std::string& piece, std::size_t times)
{
    std::string result;
    result.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        result += piece;
    return result;
}

// 50000 notes: more than one 64 KiB output block either way.
const std::string MDT_SCORE = repeated("C\n", 50000);
const std::string MDC_SCORE = SIGNATURE + repeated("\xc0\n", 50000);
const std::string MDT_BACK = "O5" + repeated("C\n", 50000);

TEST(FullDisk, ScoreRoundTripsWithRoomEnough)
{
    // The byte counts the limits below are built on.
    TempDir dir;
    write_file(dir / "song.mdt", MDT_SCORE);
    ASSERT_EQ(run_quv({"song.mdt", "a.mdc"}, dir.path).status, 0);
    EXPECT_EQ(read_file(dir / "a.mdc"), MDC_SCORE);
    ASSERT_EQ(run_quv({"a.mdc", "b.mdt"}, dir.path).status, 0);
    EXPECT_EQ(read_file(dir / "b.mdt"), MDT_BACK);
}

struct LimitCase {
    const char* why;
    const char* in_name;
    const std::string* input;
    const char* out_name;
    std::uint64_t limit;  // file size limit in bytes
    std::string shown;    // stdout: the first half of the progress line, ended
};

const LimitCase limit_cases[] = {
    {"no room at all", "song.mdt", &MDT_SCORE, "song.mdc", 0, started("song.mdt")},
    {"the first block is cut short", "song.mdt", &MDT_SCORE, "song.mdc", 1000, started("song.mdt")},
    {"the first block fits, a later one does not", "song.mdt", &MDT_SCORE, "song.mdc", 64 * 1024 + 1,
        started("song.mdt")},
    // The last, partial block is written only when the output is flushed at the end.
    {"only the final flush fails", "song.mdt", &MDT_SCORE, "song.mdc", MDC_SCORE.size() - 1, started("song.mdt")},
    {"the other direction", "song.mdc", &MDC_SCORE, "song.mdt", 1000, started("song.mdc")},
    {"the other direction, final flush", "song.mdc", &MDC_SCORE, "song.mdt", MDT_BACK.size() - 1, started("song.mdc")},
};

TEST(FullDisk, WriteErrorDeletesPartialOutput)
{
    for (const LimitCase& c : limit_cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        write_file(dir / c.in_name, *c.input);

        RunResult result = run_with_limit({"-o", c.in_name}, dir.path, c.limit);
        EXPECT_EQ(result.out, c.shown);
        EXPECT_EQ(result.err, WRITE_ERROR);
        EXPECT_EQ(result.status, 8);
        EXPECT_FALSE(file_exists(dir / c.out_name));
        EXPECT_EQ(read_file(dir / c.in_name), *c.input);
        // Not even the hidden file it was written to is left.
        EXPECT_EQ(directory_names(dir.path), std::vector<std::string>{c.in_name});
    }
}

TEST(FullDisk, OutputThatJustFits)
{
    // The limit is no off-by-one: an output of exactly that size is written whole.
    TempDir dir;
    write_file(dir / "song.mdt", MDT_SCORE);
    RunResult result = run_with_limit({"song.mdt"}, dir.path, MDC_SCORE.size());
    EXPECT_EQ(result.out, progress("song.mdt", "song.mdc"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(dir / "song.mdc"), MDC_SCORE);
}

TEST(FullDisk, ReplacedOutputKeepsItsBytesAfterWriteError)
{
    // The new output is written beside the old one, which a failure leaves whole.
    TempDir dir;
    write_file(dir / "song.mdt", MDT_SCORE);
    write_file(dir / "song.mdc", "old bytes\n");
    RunResult result = run_with_limit({"song.mdt"}, dir.path, 1000, "y");
    EXPECT_EQ(result.out, question("song.mdc") + started("song.mdt"));
    EXPECT_EQ(result.err, WRITE_ERROR);
    EXPECT_EQ(result.status, 8);
    EXPECT_EQ(read_file(dir / "song.mdc"), "old bytes\n");
    EXPECT_EQ(directory_names(dir.path), (std::vector<std::string>{"song.mdc", "song.mdt"}));
}

TEST(FullDisk, LinkedOutputFileKeepsItsBytesAndTheLinkStays)
{
    // The new file was made beside the one the link points at; the failure
    // removes it and leaves both the link and its file as they were.
    TempDir dir;
    write_file(dir / "song.mdt", MDT_SCORE);
    write_file(dir / "real.mdc", "old bytes\n");
    fs::create_symlink("real.mdc", dir / "link.mdc");

    RunResult result = run_with_limit({"-o", "song.mdt", "link.mdc"}, dir.path, 1000);
    EXPECT_EQ(result.out, started("song.mdt"));
    EXPECT_EQ(result.err, WRITE_ERROR);
    EXPECT_EQ(result.status, 8);
    EXPECT_EQ(read_file(dir / "real.mdc"), "old bytes\n");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link.mdc")));
    EXPECT_EQ(directory_names(dir.path), (std::vector<std::string>{"link.mdc", "real.mdc", "song.mdt"}));
}

struct DeviceCase {
    const char* why;
    std::vector<std::string> args;
    std::string stdin_bytes;
    std::string out;
};

const DeviceCase device_cases[] = {
    {"with -o", {"-o", "song.mdt", "full.mdc"}, "", started("song.mdt")},
    {"after the question", {"song.mdt", "full.mdc"}, "y", question("full.mdc") + started("song.mdt")},
    {"a small output, failing at the final flush", {"-o", "-p", "tiny.mdt", "full.mdc"}, "", started("tiny.mdt")},
};

TEST(FullDisk, FullDeviceIsNotDeleted)
{
    struct stat device_before {};
    ASSERT_EQ(::stat("/dev/full", &device_before), 0);
    ASSERT_TRUE(S_ISCHR(device_before.st_mode));

    for (const DeviceCase& c : device_cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        write_file(dir / "song.mdt", MDT_SCORE);
        write_file(dir / "tiny.mdt", "C\n");
        fs::create_symlink("/dev/full", dir / "full.mdc");

        RunResult result = run_quv(c.args, dir.path, c.stdin_bytes);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, WRITE_ERROR);
        EXPECT_EQ(result.status, 8);
        EXPECT_EQ(read_file(dir / "song.mdt"), MDT_SCORE);
        EXPECT_TRUE(fs::is_symlink(dir / "full.mdc"));
        EXPECT_EQ(fs::read_symlink(dir / "full.mdc"), "/dev/full");
        EXPECT_EQ(directory_names(dir.path), (std::vector<std::string>{"full.mdc", "song.mdt", "tiny.mdt"}));

        struct stat device_after {};
        ASSERT_EQ(::stat("/dev/full", &device_after), 0);
        EXPECT_TRUE(S_ISCHR(device_after.st_mode));
        EXPECT_EQ(device_after.st_rdev, device_before.st_rdev);
    }
}

}  // namespace
}  // namespace quv::test
