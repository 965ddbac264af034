// Runs every case of cli_cases.h and batch_cases.h against the real binary.
// QUV_TEST_SKIP_NEEDS, a number, skips the cases whose needs share a bit
// with it (for a build whose host has no symbolic links or /dev/full); the
// Windows build also skips the cases that hold only on POSIX.
#include "cli_cases.h"
#include "batch_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>

#include "test_support.h"

namespace quv::test {

// Names the case in gtest's messages instead of dumping its bytes.
void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

namespace {

namespace fs = std::filesystem;

unsigned skipped_needs()
{
    const char* value = std::getenv("QUV_TEST_SKIP_NEEDS");
    unsigned skipped = value == nullptr ? 0u : static_cast<unsigned>(std::strtoul(value, nullptr, 0));
    return testing_windows_build() ? skipped | POSIX_ONLY : skipped;
}

void lay_out(const TempDir& dir, const Entry& entry)
{
    fs::path path = dir / entry.name;
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    switch (entry.kind) {
    case EntryKind::FILE: write_file(path.string(), entry.bytes); break;
    case EntryKind::DIR: fs::create_directories(path); break;
    case EntryKind::SYMLINK: fs::create_symlink(entry.bytes, path); break;
    case EntryKind::HARDLINK: fs::create_hard_link(dir / entry.bytes, path); break;
    case EntryKind::ABSENT: break;
    }
}

// What must be found after the run: the entries laid out before (a hard
// link is a file with its target's bytes), with the case's changes applied.
std::map<std::string, Entry> expected_entries(const CliCase& c)
{
    std::map<std::string, Entry> expected;
    for (const Entry& entry : c.before) {
        if (entry.kind == EntryKind::HARDLINK)
            expected[entry.name] = {EntryKind::FILE, entry.name, expected.at(entry.bytes).bytes};
        else
            expected[entry.name] = entry;
    }
    for (const Entry& entry : c.after) {
        if (entry.kind == EntryKind::ABSENT)
            expected.erase(entry.name);
        else
            expected[entry.name] = entry;
    }
    return expected;
}

// Everything in the directory except the directories that only hold files.
std::map<std::string, Entry> found_entries(const TempDir& dir, const std::map<std::string, Entry>& expected)
{
    std::map<std::string, Entry> found;
    for (auto it = fs::recursive_directory_iterator(dir.path); it != fs::end(it); ++it) {
        std::string name = it->path().lexically_relative(dir.path).generic_string();
        fs::file_status status = it->symlink_status();
        if (fs::is_symlink(status)) {
            found[name] = {EntryKind::SYMLINK, name, fs::read_symlink(it->path()).string()};
        } else if (fs::is_directory(status)) {
            auto want = expected.find(name);
            if (want != expected.end() && want->second.kind == EntryKind::DIR)
                found[name] = want->second;
        } else {
            found[name] = {EntryKind::FILE, name, read_file(it->path().string())};
        }
    }
    return found;
}

std::string describe(const Entry& entry)
{
    switch (entry.kind) {
    case EntryKind::FILE: return "file " + testing::PrintToString(entry.bytes);
    case EntryKind::DIR: return "directory";
    case EntryKind::SYMLINK: return "symlink to " + entry.bytes;
    case EntryKind::HARDLINK: return "hard link";
    case EntryKind::ABSENT: return "absent";
    }
    return "?";
}

class CommandLine : public testing::TestWithParam<CliCase> {};

TEST_P(CommandLine, Run)
{
    const CliCase& c = GetParam();
    if (c.needs & skipped_needs())
        GTEST_SKIP() << "needs what this host lacks";

    TempDir dir;
    for (const Entry& entry : c.before)
        lay_out(dir, entry);

    RunResult result = run_quv(c.args, dir.path, c.stdin_bytes);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);

    std::map<std::string, Entry> expected = expected_entries(c);
    std::map<std::string, Entry> found = found_entries(dir, expected);
    for (const auto& [name, entry] : expected) {
        auto got = found.find(name);
        EXPECT_TRUE(got != found.end() && got->second.kind == entry.kind && got->second.bytes == entry.bytes)
            << name << ": expected " << describe(entry) << ", found "
            << (got == found.end() ? "nothing" : describe(got->second));
    }
    for (const auto& [name, entry] : found)
        EXPECT_TRUE(expected.count(name)) << name << ": unexpected " << describe(entry);
}

std::string case_name(const testing::TestParamInfo<CliCase>& run) { return run.param.name; }

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, testing::ValuesIn(cli_cases()), case_name);
// Several inputs into one directory, and Shift-JIS names.
INSTANTIATE_TEST_SUITE_P(Batch, CommandLine, testing::ValuesIn(batch_cases()), case_name);

// quv run by sh with the given redirections before it.
RunResult run_quv_in_shell(const std::string& redirections, const std::vector<std::string>& args,
    const std::string& cwd, std::string_view stdin_bytes = {})
{
    std::vector<std::string> argv = {"sh", "-c", "exec \"$@\" " + redirections, "sh"};
    for (const std::string& word : quv_command())
        argv.push_back(word);
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, cwd, stdin_bytes);
}

// A run from cron or a daemon, with some standard descriptors closed: the
// input must never be read as the answer to the question, and no console
// text may land in the output.
TEST(ClosedDescriptors, InputNeverAnswersAndOutputHoldsOnlyTheData)
{
    if (testing_windows_build())
        GTEST_SKIP() << "descriptors are closed by the POSIX shell";
    // Begins with an answer, so that reading the input as stdin would say yes.
    const std::string score = "y\r\nT120 C D E\r\n";
    const std::string name(120, 's');  // a long name makes a long progress line
    const struct {
        const char* redirections;
        bool overwrite;
    } cases[] = {
        {"<&-", false},
        {"<&-", true},
        {">&-", false},
        {">&-", true},
        {"2>&-", true},
        {"<&- >&-", false},
        {"<&- >&-", true},
        {"<&- >&- 2>&-", false},
        {"<&- >&- 2>&-", true},
    };
    TempDir reference;
    write_file(reference / "in.mdt", score);
    ASSERT_EQ(run_quv({"in.mdt"}, reference.path).status, 0);
    const std::string converted = read_file(reference / "in.mdc");

    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.redirections) + (c.overwrite ? " -o" : ""));
        TempDir dir;
        write_file(dir / (name + ".mdt"), score);
        write_file(dir / (name + ".mdc"), cli_data::OLD);
        std::vector<std::string> args = {name + ".mdt"};
        if (c.overwrite)
            args.insert(args.begin(), "-o");

        RunResult run = run_quv_in_shell(c.redirections, args, dir.path);
        EXPECT_EQ(read_file(dir / (name + ".mdt")), score);
        if (c.overwrite) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(read_file(dir / (name + ".mdc")), converted);
        } else {
            // The question meets the end of an empty standard input.
            EXPECT_EQ(run.status, 5);
            EXPECT_EQ(read_file(dir / (name + ".mdc")), cli_data::OLD);
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);
    }
}

TEST(ClosedDescriptors, MessagesStillReachAnOpenStderr)
{
    if (testing_windows_build())
        GTEST_SKIP() << "descriptors are closed by the POSIX shell";
    TempDir dir;
    write_file(dir / "song.mdt", cli_data::MDT_SCORE);
    write_file(dir / "song.mdc", cli_data::OLD);
    RunResult run = run_quv_in_shell("<&- >&-", {"song.mdt"}, dir.path);
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.err, cli_data::USER_ABORT);
}

// Standard output redirected to the very file that is the output.
TEST(StandardOutputAsOutput, ProgressLineGoesToStderr)
{
    if (testing_windows_build())
        GTEST_SKIP() << "Windows has no /dev/stdout";
    TempDir dir;
    write_file(dir / "song.mdt", cli_data::MDT_SCORE);
    RunResult run = run_quv_in_shell("> f.mdc", {"-o", "song.mdt", "/dev/stdout"}, dir.path);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir / "f.mdc"), cli_data::MDC_SCORE);
    EXPECT_EQ(run.err, cli_data::progress("song.mdt", "/dev/stdout"));
}

// The same by inode: the question about the file stdout goes to is asked on
// stderr, so none of it can land in the data.
TEST(StandardOutputAsOutput, QuestionGoesToStderr)
{
    if (testing_windows_build())
        GTEST_SKIP() << "the shell's redirection names a POSIX file";
    TempDir dir;
    write_file(dir / "song.mdt", cli_data::MDT_SCORE);
    RunResult run = run_quv_in_shell("> f.mdc", {"song.mdt", "f.mdc"}, dir.path, "y");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir / "f.mdc"), cli_data::MDC_SCORE);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, cli_data::question("f.mdc") + cli_data::progress("song.mdt", "f.mdc"));
}

// The question, the progress line and the messages are information: a
// closed or failing standard output or error loses them and changes nothing
// else. Output data written to a closed pipe still ends the run, by SIGPIPE
// as for any filter, or with status 8 when SIGPIPE was ignored at start.
TEST(ClosedConsole, InformationNeverDecidesTheRun)
{
    if (testing_windows_build())
        GTEST_SKIP() << "pipes without a reader and /dev/full are POSIX";
    const std::string first_half = cli_data::progress_start("song.mdt");
    const struct {
        const char* why;
        const char* shell;  // run by sh before quv's exec and its redirections
        bool stdout_gone;
        bool stderr_gone;
        std::vector<std::string> args;
        const char* answer;
        int status;
        std::string err;     // checked only where stderr is read
        const char* output;  // the file that must then hold the MDC, or ""
    } cases[] = {
        {"progress line to a closed pipe", "", true, false, {"-o", "song.mdt", "out.mdc"}, "", 0, "", "out.mdc"},
        {"question to a closed pipe", "", true, false, {"song.mdt"}, "y", 0, "", "song.mdc"},
        {"question to closed pipes on both", "", true, true, {"song.mdt", "other.mdc"}, "y", 0, "", "other.mdc"},
        {"message to a closed stderr", "", false, true, {"missing.mdt"}, "", 2, "", ""},
        {"progress line and message to closed pipes", "", true, true, {"-o", "song.mdt", "out.mdc"}, "", 0, "",
            "out.mdc"},
        {"question and progress line to a full device", "exec >full; ", false, false, {"song.mdt"}, "y", 0, "",
            "song.mdc"},
        {"data to a closed pipe", "", true, false, {"-o", "song.mdt", "/dev/stdout"}, "", 128 + SIGPIPE, first_half,
            ""},
        {"data to a closed pipe, SIGPIPE ignored", "trap '' PIPE; ", true, false, {"-o", "song.mdt", "/dev/stdout"}, "",
            8, first_half + "\n" + cli_data::WRITE_ERROR, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        write_file(dir / "song.mdt", cli_data::MDT_SCORE);
        write_file(dir / "song.mdc", cli_data::OLD);
        write_file(dir / "other.mdc", cli_data::OLD);
        fs::create_symlink("/dev/full", dir / "full");
        std::vector<std::string> argv = {"sh", "-c", std::string(c.shell) + "exec \"$@\"", "sh"};
        for (const std::string& word : quv_command())
            argv.push_back(word);
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunOptions options;
        options.stdin_bytes = c.answer;
        options.stdout_reader_gone = c.stdout_gone;
        options.stderr_reader_gone = c.stderr_gone;

        RunResult run = run_program_with(argv, dir.path, options);
        EXPECT_EQ(run.status, c.status);
        if (!c.stderr_gone) {
            EXPECT_EQ(run.err, c.err);
        }
        std::string output = c.output;
        for (const char* name : {"out.mdc", "song.mdc", "other.mdc"}) {
            if (name == output) {
                EXPECT_EQ(read_file(dir / name), cli_data::MDC_SCORE) << name;
            } else if (name != std::string("out.mdc")) {
                EXPECT_EQ(read_file(dir / name), cli_data::OLD) << name;
            }
        }
        std::vector<std::string> names = {"full", "other.mdc", "song.mdc", "song.mdt"};
        if (output == "out.mdc")
            names.insert(names.begin() + 2, "out.mdc");
        EXPECT_EQ(directory_names(dir.path), names);
    }
}

// From a pipe each question takes one byte, so a second run gets the next.
TEST(AnswersFromAPipe, EachRunReadsOnlyItsOwnAnswer)
{
    TempDir dir;
    for (const char* name : {"a.mdt", "b.mdt"})
        write_file(dir / name, cli_data::MDT_SCORE);
    for (const char* name : {"a.mdc", "b.mdc"})
        write_file(dir / name, cli_data::OLD);
    std::vector<std::string> argv = {"sh", "-c", "\"$@\" a.mdt && \"$@\" b.mdt", "sh"};
    for (const std::string& word : quv_command())
        argv.push_back(word);
    RunResult run = run_program(argv, dir.path, "yn");
    EXPECT_EQ(run.status, 0);
    if (testing_windows_build())
        run.out.erase(std::remove(run.out.begin(), run.out.end(), '\r'), run.out.end());
    EXPECT_EQ(run.out,
        cli_data::question("a.mdc") + cli_data::progress("a.mdt", "a.mdc") + cli_data::question("b.mdc"));
    EXPECT_EQ(read_file(dir / "a.mdc"), cli_data::MDC_SCORE);
    EXPECT_EQ(read_file(dir / "b.mdc"), cli_data::OLD);
}

}  // namespace
}  // namespace quv::test
