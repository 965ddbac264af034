// Output names that lead to one of quv's own open descriptors (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N) are written through that descriptor, as the
// shell set it up: at its position, appending where it appends, and nothing
// is reopened, emptied, renamed over or created by name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli_texts.h"
#include "test_support.h"

namespace quv::test {
namespace {

namespace fs = std::filesystem;

using namespace short_score;

bool on_posix_build() { return !testing_windows_build(); }

// Runs a shell script in dir, with $quv the command that runs quv.
RunResult run_script(const std::string& script, const std::string& dir)
{
    return run_program({"sh", "-c", "quv=\"" + quv_shell_command() + "\"; " + script}, dir);
}

struct ShellCase {
    const char* why;
    std::string script;
    std::string file;      // the file the script's redirection writes
    std::string expected;  // its bytes afterwards
};

TEST(OwnDescriptor, WrittenWhereTheShellPutIt)
{
    if (!on_posix_build())
        GTEST_SKIP() << "descriptor names are POSIX";
    const ShellCase cases[] = {
        {">> keeps what the file held", "printf 'IMPORTANT\\n' >log; eval $quv -o song.mdt /dev/stdout >>log", "log",
            "IMPORTANT\n" + CONVERTED},
        {"between two writes of the same redirection",
            "{ echo header; eval $quv -o song.mdt /dev/stdout; echo footer; } >log", "log",
            "header\n" + CONVERTED + "footer\n"},
        {"/proc/self/fd/1", "{ echo header; eval $quv -o song.mdt /proc/self/fd/1; } >log", "log",
            "header\n" + CONVERTED},
        {"/dev/fd/1", "{ echo header; eval $quv -o song.mdt /dev/fd/1; } >log", "log", "header\n" + CONVERTED},
        {"another descriptor, appending", "printf 'IMPORTANT\\n' >log; eval $quv -o song.mdt /dev/fd/3 3>>log", "log",
            "IMPORTANT\n" + CONVERTED},
        {"through a symbolic link",
            "ln -s /dev/stdout link.mdc; printf 'IMPORTANT\\n' >log; "
            "eval $quv -o song.mdt link.mdc >>log; rm link.mdc",
            "log", "IMPORTANT\n" + CONVERTED},
        {"standard error", "printf 'IMPORTANT\\n' >log; eval $quv -o song.mdt /dev/stderr 2>>log", "log",
            "IMPORTANT\n" + CONVERTED},
    };
    for (const ShellCase& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        write_file(dir / "song.mdt", SCORE);
        RunResult result = run_script(c.script, dir.path);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(read_file(dir / c.file), c.expected);
        EXPECT_EQ(directory_names(dir.path), (std::vector<std::string>{c.file, "song.mdt"}));
    }
}

TEST(OwnDescriptor, RefusedWhenItIsTheInputOrCannotBeWritten)
{
    if (!on_posix_build())
        GTEST_SKIP() << "descriptor names are POSIX";
    const ShellCase cases[] = {
        // -c: the input's own extension would be refused before it is opened.
        {"the input on that descriptor", "eval $quv -o -c song.mdt /dev/fd/3 3>>song.mdt", "", ""},
        {"the input as standard output", "eval $quv -o -c song.mdt /dev/stdout >>song.mdt", "", ""},
        {"a descriptor open for reading only", "eval $quv -o song.mdt /dev/fd/3 3<other", "other", "other bytes\n"},
    };
    const int statuses[] = {6, 6, 4};
    int i = 0;
    for (const ShellCase& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        write_file(dir / "song.mdt", SCORE);
        write_file(dir / "other", "other bytes\n");
        RunResult result = run_script(c.script, dir.path);
        EXPECT_EQ(result.status, statuses[i++]) << result.err;
        EXPECT_EQ(read_file(dir / "song.mdt"), SCORE);
        EXPECT_EQ(read_file(dir / "other"), "other bytes\n");
        EXPECT_EQ(directory_names(dir.path), (std::vector<std::string>{"other", "song.mdt"}));
    }
}

// Without /proc, /dev/stdout and /dev/fd/N are links that lead nowhere:
// they still stand for the descriptor they name, as with /proc.
TEST(OwnDescriptor, WrittenThroughWithoutProc)
{
    std::string why = why_not_without_proc();
    if (!why.empty())
        GTEST_SKIP() << why;
    const ShellCase cases[] = {
        {"/dev/stdout", "printf 'IMPORTANT\\n' >log; eval $quv -o song.mdt /dev/stdout >>log", "log",
            "IMPORTANT\n" + CONVERTED},
        {"/dev/fd/1", "{ echo header; eval $quv -o song.mdt /dev/fd/1; } >log", "log", "header\n" + CONVERTED},
        {"/dev/stderr", "printf 'IMPORTANT\\n' >log; eval $quv -o song.mdt /dev/stderr 2>>log", "log",
            "IMPORTANT\n" + CONVERTED},
        {"through a symbolic link",
            "ln -s /dev/stdout link.mdc; printf 'IMPORTANT\\n' >log; "
            "eval $quv -o song.mdt link.mdc >>log; rm link.mdc",
            "log", "IMPORTANT\n" + CONVERTED},
    };
    for (const ShellCase& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        write_file(dir / "song.mdt", SCORE);
        RunResult result = run_program(
            {"unshare", "-m", "sh", "-c", "umount -l /proc && quv=\"" + quv_shell_command() + "\" && " + c.script},
            dir.path);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(read_file(dir / c.file), c.expected);
        EXPECT_EQ(directory_names(dir.path), (std::vector<std::string>{c.file, "song.mdt"}));
    }
}

// A descriptor with no path behind it: a memfd, or a file deleted while
// open. Its link in /proc reads as a name ("memfd:capture (deleted)") that
// must not be taken as a path to create.
TEST(OwnDescriptor, FileWithoutANameIsWrittenAndNothingIsCreated)
{
    if (!on_posix_build())
        GTEST_SKIP() << "descriptor names are POSIX";
    for (bool memfd : {true, false}) {
        SCOPED_TRACE(memfd ? "a memfd" : "a deleted file");
        TempDir dir;
        write_file(dir / "song.mdt", SCORE);
        int fd = -1;
        if (memfd) {
            fd = ::memfd_create("capture", 0);
        } else {
            fd = ::open((dir / "gone").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
            fs::remove(dir / "gone");
        }
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "XX", 2), 2);
        // Past the descriptors the test process itself may hold.
        ASSERT_EQ(::dup2(fd, 9), 9);
        if (fd != 9)
            ::close(fd);
        std::vector<std::string> root_before = directory_names("/");
        RunResult result = run_quv({"-o", "song.mdt", "/dev/fd/9"}, dir.path);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, texts::progress("song.mdt", "/dev/fd/9"));
        std::string written(4096, '\0');
        ssize_t got = ::pread(9, written.data(), written.size(), 0);
        ::close(9);
        ASSERT_GE(got, 0);
        written.resize(static_cast<std::size_t>(got));
        EXPECT_EQ(written, "XX" + CONVERTED);
        EXPECT_EQ(directory_names(dir.path), std::vector<std::string>{"song.mdt"});
        // Where the name of a memfd, taken as a path, would have landed.
        EXPECT_EQ(directory_names("/"), root_before);
        EXPECT_FALSE(fs::exists(dir / "gone (deleted)"));
    }
}

}  // namespace
}  // namespace quv::test
