// -k: the output gets the input's last-write time, to the nanosecond.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli_texts.h"
#include "test_support.h"

namespace quv::test {
namespace {

namespace fs = std::filesystem;

const std::string SCORE = "C\n";
const std::string MDC_SCORE = ";\x1a\r\n;#@QVCMDT01>\r\n\xc0\n";
const std::string OLD = "old bytes\n";

// An access time unlike any other time in these tests, so a copy of it shows.
constexpr timespec INPUT_ACCESS = {1000000000, 111111111};

void set_times(const std::string& path, timespec access, timespec modification)
{
    timespec times[2] = {access, modification};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

struct stat stat_of(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

std::string show(const timespec& t) { return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec); }

struct KeepCase {
    const char* why;
    timespec input_time;
    std::vector<std::string> args;  // args[1] names the input
    const std::string* input;
    const char* out_name;
};

// A 32-bit time would wrap the far-future case round to 1963 on both sides
// of the comparison, and the case would test nothing.
static_assert(sizeof(std::time_t) >= 8, "build with 64-bit times (_TIME_BITS=64)");

const KeepCase keep_cases[] = {
    {"odd nanoseconds", {1234567890, 123456789}, {"-k", "song.mdt"}, &SCORE, "song.mdc"},
    {"last nanosecond of a second", {1500000001, 999999999}, {"-k", "song.mdt"}, &SCORE, "song.mdc"},
    {"whole second", {1600000000, 0}, {"-k", "song.mdt"}, &SCORE, "song.mdc"},
    {"before 1980, which DOS stamps cannot hold", {86401, 7}, {"-k", "song.mdt"}, &SCORE, "song.mdc"},
    {"far future: 2100", {4102444800, 500000001}, {"-k", "song.mdt"}, &SCORE, "song.mdc"},
    {"into an output directory", {1234567890, 987654321}, {"-pk", "song.mdt", "out/"}, &SCORE, "out/song.mdc"},
    {"MDC to MDT, explicit output name", {1234567890, 13}, {"-k", "song.mdc", "back.txt"}, &MDC_SCORE, "back.txt"},
};

TEST(FileTime, KeepCopiesModificationTimeExactly)
{
    for (const KeepCase& c : keep_cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        const std::string in_path = dir / c.args[1];
        write_file(in_path, *c.input);
        ASSERT_EQ(::mkdir((dir / "out").c_str(), 0755), 0);
        set_times(in_path, INPUT_ACCESS, c.input_time);
        timespec input_time = stat_of(in_path).st_mtim;
        ASSERT_TRUE(same_time(input_time, c.input_time))
            << "this file system does not keep nanoseconds: " << show(input_time);
        std::time_t started = std::time(nullptr);

        RunResult result = run_quv(c.args, dir.path);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");

        struct stat out = stat_of(dir / c.out_name);
        EXPECT_TRUE(same_time(out.st_mtim, input_time))
            << "output " << show(out.st_mtim) << ", input " << show(input_time);
        // The output's access time is its own, from when it was written.
        EXPECT_FALSE(same_time(out.st_atim, INPUT_ACCESS)) << show(out.st_atim);
        EXPECT_FALSE(same_time(out.st_atim, input_time)) << show(out.st_atim);
        EXPECT_GE(out.st_atim.tv_sec, started - 1) << show(out.st_atim);
    }
}

TEST(FileTime, WithoutKeepTheOutputHasItsOwnTime)
{
    TempDir dir;
    write_file(dir / "song.mdt", SCORE);
    set_times(dir / "song.mdt", INPUT_ACCESS, {1234567890, 123456789});
    std::time_t started = std::time(nullptr);

    ASSERT_EQ(run_quv({"song.mdt"}, dir.path).status, 0);
    struct stat out = stat_of(dir / "song.mdc");
    EXPECT_GE(out.st_mtim.tv_sec, started - 1) << show(out.st_mtim);
}

struct UntouchedCase {
    const char* why;
    std::string answer;
    int status;
};

const UntouchedCase untouched_cases[] = {
    {"declined with n", "n", 0},
    {"standard input ends before an answer", "", 5},
};

TEST(FileTime, NoStampWhenNothingWasConverted)
{
    const timespec output_time = {2000000000, 555555555};
    for (const UntouchedCase& c : untouched_cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        write_file(dir / "song.mdt", SCORE);
        write_file(dir / "song.mdc", OLD);
        set_times(dir / "song.mdt", INPUT_ACCESS, {1234567890, 123456789});
        set_times(dir / "song.mdc", output_time, output_time);

        RunResult result = run_quv({"-k", "song.mdt"}, dir.path, c.answer);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(read_file(dir / "song.mdc"), OLD);
        struct stat out = stat_of(dir / "song.mdc");
        EXPECT_TRUE(same_time(out.st_mtim, output_time)) << show(out.st_mtim);
    }
}

// Only the owner may set a file's times. A user who may write someone else's
// file, in a directory where they may not make a new one, gets it converted
// in place but not stamped: exit 4, no message, output kept.
// A file of root's that nobody may write but not stamp, reached through a
// descriptor quv is given: it is written there, and the stamp fails.
TEST(FileTime, StampThatCannotBeSetIsStatusFour)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run quv as another user than the output's owner";
    if (testing_windows_build())
        GTEST_SKIP() << "a descriptor by name, /dev/fd/3, is POSIX";
    TempDir dir;
    ::chmod(dir.path.c_str(), 0755);
    write_file(dir / "song.mdt", SCORE);
    write_file(dir / "song.mdc", OLD);
    ::chmod((dir / "song.mdt").c_str(), 0644);
    ::chmod((dir / "song.mdc").c_str(), 0666);
    set_times(dir / "song.mdt", INPUT_ACCESS, {1234567890, 123456789});

    RunOptions options;
    options.drop_root = true;
    RunResult result = run_program_with({"sh", "-c", quv_shell_command(true) + " -k -o song.mdt /dev/fd/3 3>song.mdc"},
        dir.path, options);
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(result.out, texts::progress("song.mdt", "/dev/fd/3"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(dir / "song.mdc"), MDC_SCORE);
    struct stat out = stat_of(dir / "song.mdc");
    EXPECT_EQ(out.st_uid, 0u);
    EXPECT_FALSE(same_time(out.st_mtim, {1234567890, 123456789})) << show(out.st_mtim);
}

// In a directory open to all, the same user writes a new file of their
// own, which they may stamp: it replaces the old one whole.
TEST(FileTime, NewFileOfAnotherUserIsStamped)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run quv as another user than the output's owner";
    TempDir dir;
    ::chmod(dir.path.c_str(), 0777);
    write_file(dir / "song.mdt", SCORE);
    write_file(dir / "song.mdc", OLD);
    ::chmod((dir / "song.mdt").c_str(), 0644);
    ::chmod((dir / "song.mdc").c_str(), 0666);
    set_times(dir / "song.mdt", INPUT_ACCESS, {1234567890, 123456789});

    RunOptions options;
    options.drop_root = true;
    RunResult result = run_quv_with({"-k", "-o", "song.mdt"}, dir.path, options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(dir / "song.mdc"), MDC_SCORE);
    struct stat out = stat_of(dir / "song.mdc");
    EXPECT_TRUE(same_time(out.st_mtim, {1234567890, 123456789})) << show(out.st_mtim);
    // root's group is not nobody's: its bits are not given to nobody's group.
    EXPECT_EQ(out.st_mode & 07777, 0606u);
}

// -k through outputs and inputs that are not plain files, and through the
// open files when names change mid-run. A score longer than a pipe holds,
// so that a FIFO output must be drained while quv writes.
std::string long_score(const std::string& line)
{
    std::string score;
    while (score.size() < 200000)
        score += line;
    return score;
}

const std::string LONG_SCORE = long_score("C D E\n");
const std::string LONG_CONVERTED = ";\x1a\r\n;#@QVCMDT01>\r\n" + long_score("\xc0 \xc2 \xc4\n");

bool on_linux_binary() { return std::getenv("QUV_TEST_COMMAND") == nullptr; }

struct stat lstat_of(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

constexpr timespec INPUT_TIME = {1234567890, 123456789};

void set_input_time(const std::string& path)
{
    timespec times[2] = {INPUT_TIME, INPUT_TIME};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

bool has_input_time(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && st.st_mtim.tv_sec == INPUT_TIME.tv_sec &&
           st.st_mtim.tv_nsec == INPUT_TIME.tv_nsec;
}

TEST(KeepTime, FifoOutputEndsAndIsNotStamped)
{
    if (!on_linux_binary())
        GTEST_SKIP() << "FIFOs of the Linux file system";
    TempDir dir;
    write_file(dir / "song.mdt", LONG_SCORE);
    set_input_time(dir / "song.mdt");
    ASSERT_EQ(::mkfifo((dir / "song.mdc").c_str(), 0644), 0);
    pid_t reader = ::fork();
    if (reader == 0) {
        int from = ::open((dir / "song.mdc").c_str(), O_RDONLY);
        int to = ::open((dir / "sink").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        char chunk[65536];
        for (ssize_t got; (got = ::read(from, chunk, sizeof chunk)) > 0;)
            (void)::write(to, chunk, static_cast<std::size_t>(got));
        ::_exit(0);
    }
    RunResult result = run_quv({"-ok", "song.mdt"}, dir.path);
    ::waitpid(reader, nullptr, 0);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(dir / "sink"), LONG_CONVERTED);
    EXPECT_TRUE(S_ISFIFO(lstat_of(dir / "song.mdc").st_mode));
    EXPECT_FALSE(has_input_time(dir / "song.mdc"));
}

TEST(KeepTime, FifoInputEndsAndStampsNothing)
{
    if (!on_linux_binary())
        GTEST_SKIP() << "FIFOs of the Linux file system";
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "song.mdt").c_str(), 0644), 0);
    set_input_time(dir / "song.mdt");
    Background quv({"-k", "song.mdt"}, dir.path);
    int feed = ::open((dir / "song.mdt").c_str(), O_WRONLY);
    ASSERT_GE(feed, 0);
    ASSERT_EQ(::write(feed, LONG_SCORE.data(), LONG_SCORE.size()), static_cast<ssize_t>(LONG_SCORE.size()));
    ::close(feed);
    EXPECT_EQ(quv.finish(), 0);
    EXPECT_EQ(read_file(dir / "song.mdc"), LONG_CONVERTED);
    EXPECT_FALSE(has_input_time(dir / "song.mdc"));
}

TEST(KeepTime, DevNullIsWrittenButNotStamped)
{
    if (!on_linux_binary())
        GTEST_SKIP() << "the Linux /dev/null";
    TempDir dir;
    write_file(dir / "song.mdt", LONG_SCORE);
    set_input_time(dir / "song.mdt");
    RunResult result = run_quv({"-ok", "song.mdt", "/dev/null"}, dir.path);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, texts::progress("song.mdt", "/dev/null"));
    EXPECT_TRUE(S_ISCHR(lstat_of("/dev/null").st_mode));
    EXPECT_FALSE(has_input_time("/dev/null"));
    EXPECT_EQ(directory_names(dir.path), std::vector<std::string>{"song.mdt"});
}

TEST(KeepTime, WriteOnlyOutputIsStamped)
{
    TempDir dir;
    write_file(dir / "song.mdt", LONG_SCORE);
    write_file(dir / "song.mdc", OLD);
    set_input_time(dir / "song.mdt");
    ASSERT_EQ(::chmod((dir / "song.mdc").c_str(), 0200), 0);
    RunResult result = run_quv({"-ok", "song.mdt"}, dir.path);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(has_input_time(dir / "song.mdc"));
    EXPECT_EQ(lstat_of(dir / "song.mdc").st_mode & 07777, 0200u);
}

// The input is deleted while the question waits: its time still comes from
// the file quv holds open.
TEST(KeepTime, InputDeletedDuringTheRunStillGivesItsTime)
{
    if (!on_linux_binary())
        GTEST_SKIP() << "deletes an open file under the Linux binary";
    TempDir dir;
    write_file(dir / "song.mdt", LONG_SCORE);
    write_file(dir / "song.mdc", OLD);
    set_input_time(dir / "song.mdt");
    Background quv({"-k", "song.mdt"}, dir.path);
    ASSERT_TRUE(quv.wait_for(texts::QUESTION_WORDS));
    fs::remove(dir / "song.mdt");
    quv.type("y");
    EXPECT_EQ(quv.finish(), 0);
    EXPECT_EQ(read_file(dir / "song.mdc"), LONG_CONVERTED);
    EXPECT_TRUE(has_input_time(dir / "song.mdc"));
}

}  // namespace
}  // namespace quv::test
