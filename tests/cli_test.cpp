// Runs every case of cli_cases.h against the real binary.
// QUV_TEST_SKIP_NEEDS, a number, skips the cases whose needs share a bit
// with it (for a build whose host has no symbolic links or /dev/full); the
// Windows build also skips the cases that hold only on POSIX.
#include "cli_cases.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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
    return testing_windows_build() ? skipped | POSIX_JOIN : skipped;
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
std::map<std::string, Entry> found_entries(const TempDir& dir,
                                           const std::map<std::string, Entry>& expected)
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
        EXPECT_TRUE(got != found.end() && got->second.kind == entry.kind &&
                    got->second.bytes == entry.bytes)
            << name << ": expected " << describe(entry) << ", found "
            << (got == found.end() ? "nothing" : describe(got->second));
    }
    for (const auto& [name, entry] : found)
        EXPECT_TRUE(expected.count(name)) << name << ": unexpected " << describe(entry);
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, testing::ValuesIn(cli_cases()),
                         [](const testing::TestParamInfo<CliCase>& run) {
                             return std::string(run.param.name);
                         });

}  // namespace
}  // namespace quv::test
