// Faults injected into the real binary: full disks, unwritable outputs, read
// errors, the same file under another name, and a signal while the overwrite
// question waits. Every failure must leave the input exactly as it was and
// no partial output behind.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <utmp.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cli_cases.h"
#include "test_support.h"

namespace {

using quv::test::file_exists;
using quv::test::read_file;
using quv::test::RunOptions;
using quv::test::RunResult;
using quv::test::TempDir;
using quv::test::write_file;

namespace fs = std::filesystem;

constexpr long BLOCK = 64L * 1024;
constexpr std::size_t SIGNATURE_SIZE = 18;
using quv::test::cli_data::CANT_OPEN_IN;
using quv::test::cli_data::CANT_OPEN_OUT;
using quv::test::cli_data::SAME_NAME;
using quv::test::cli_data::WRITE_ERROR;
using quv::test::texts::question;
using quv::test::texts::QUESTION_WORDS;
using quv::test::texts::started;

// Plain MDT whose MDC is exactly as long plus the signature: a note byte for
// each letter, the rest carried. 150000 bytes give two full output blocks
// and a last, partial one that goes out only at close.
std::string big_mdt()
{
    std::string text;
    while (text.size() < 150000)
        text += "C D E\n";
    return text;
}

std::string big_mdc()
{
    std::string mdc(";\x1a\r\n;#@QVCMDT01>\r\n", SIGNATURE_SIZE);
    while (mdc.size() < 120000)
        mdc += "\xc0 \xc2\n";
    return mdc;
}

struct Source {
    std::string name;
    std::string bytes;
    std::string out_name;
    std::string progress;  // standard output up to the failure
};

// A failed conversion of source ended with status and message, showed the
// unfinished progress line, left no output and did not touch the input.
void expect_failed_cleanly(const RunResult& run, int status, std::string_view message, const TempDir& dir,
    const Source& source)
{
    EXPECT_EQ(run.status, status);
    EXPECT_EQ(run.out, source.progress);
    EXPECT_EQ(run.err, message);
    EXPECT_FALSE(file_exists(dir / source.out_name));
    EXPECT_EQ(read_file(dir / source.name), source.bytes);
    EXPECT_EQ(quv::test::directory_names(dir.path), std::vector<std::string>{source.name});
}

Source mdt_source(std::string bytes) { return {"in.mdt", std::move(bytes), "in.mdc", started("in.mdt")}; }

Source mdc_source(std::string bytes) { return {"in.mdc", std::move(bytes), "in.mdt", started("in.mdc")}; }

struct DiskFullCase {
    const char* what;
    Source source;
    long limit;
};

// The size of the MDC made from big_mdt().
std::size_t big_mdc_size() { return big_mdt().size() + SIGNATURE_SIZE; }

TEST(DiskFull, StatusEightLineFeedAndNoOutputLeft)
{
    const DiskFullCase cases[] = {
        {"nothing fits", mdt_source(big_mdt()), 0},
        {"before the signature is out", mdt_source(big_mdt()), 10},
        {"in the middle of a block", mdt_source(big_mdt()), 100000},
        {"exactly at the first block boundary", mdt_source(big_mdt()), BLOCK},
        {"exactly at the second block boundary", mdt_source(big_mdt()), 2 * BLOCK},
        {"at the final flush on close", mdt_source(big_mdt()), static_cast<long>(big_mdc_size()) - 1},
        {"small file, its only write at close", mdt_source("T120 L8 C D E\n"), 20},
        {"MDC to MDT, in the middle", mdc_source(big_mdc()), 50000},
        {"MDC to MDT, at a block boundary", mdc_source(big_mdc()), BLOCK},
    };
    for (const DiskFullCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir / c.source.name, c.source.bytes);
        RunOptions options;
        options.file_size_limit = c.limit;
        RunResult run = quv::test::run_quv_with({c.source.name}, dir.path, options);
        expect_failed_cleanly(run, 8, WRITE_ERROR, dir, c.source);
    }
}

// The limit mechanism itself does not fail a conversion that fits exactly.
TEST(DiskFull, OutputThatFitsExactlySucceeds)
{
    TempDir dir;
    write_file(dir / "in.mdt", big_mdt());
    RunOptions options;
    options.file_size_limit = static_cast<long>(big_mdc_size());
    RunResult run = quv::test::run_quv_with({"in.mdt"}, dir.path, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(fs::file_size(dir / "in.mdc"), big_mdc_size());
}

// A device is not a partial output: the link to it must survive the clean-up.
TEST(DiskFull, SymlinkToFullDeviceSurvives)
{
    TempDir dir;
    write_file(dir / "in.mdt", big_mdt());
    fs::create_symlink("/dev/full", dir / "full.mdc");
    RunResult run = quv::test::run_quv({"-o", "in.mdt", "full.mdc"}, dir.path);
    EXPECT_EQ(run.status, 8);
    EXPECT_EQ(run.out, started("in.mdt"));
    EXPECT_EQ(run.err, WRITE_ERROR);
    EXPECT_TRUE(fs::is_symlink(dir / "full.mdc"));
    EXPECT_EQ(fs::read_symlink(dir / "full.mdc"), "/dev/full");
    EXPECT_EQ(read_file(dir / "in.mdt"), big_mdt());
}

TEST(UnwritableOutput, ReadOnlyFileAfterYesIsStatusFourAndUntouched)
{
    TempDir dir;
    const std::string input = "T120 C D E\n";
    write_file(dir / "in.mdt", input);
    write_file(dir / "in.mdc", "old");
    // Run as nobody when root: root would open a read-only file anyway.
    fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir / "in.mdt",
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir / "in.mdc", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    RunOptions options;
    options.stdin_bytes = "y";
    options.drop_root = true;
    RunResult run = quv::test::run_quv_with({"in.mdt"}, dir.path, options);
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.out, question("in.mdc"));
    EXPECT_EQ(run.err, CANT_OPEN_OUT);
    EXPECT_EQ(read_file(dir / "in.mdc"), "old");
    EXPECT_EQ(read_file(dir / "in.mdt"), input);
}

TEST(UnwritableOutput, DirectoryAfterYesIsStatusFour)
{
    TempDir dir;
    const std::string input = "T120 C D E\n";
    write_file(dir / "in.mdt", input);
    fs::create_directory(dir / "in.mdc");
    RunResult run = quv::test::run_quv({"in.mdt"}, dir.path, "y");
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.out, question("in.mdc"));
    EXPECT_EQ(run.err, CANT_OPEN_OUT);
    EXPECT_TRUE(fs::is_directory(dir / "in.mdc"));
    EXPECT_TRUE(fs::is_empty(dir / "in.mdc"));
    EXPECT_EQ(read_file(dir / "in.mdt"), input);
}

struct ReadErrorCase {
    const char* what;
    Source source;
    long fail_after;
};

RunOptions read_fail_options(const std::string& file, long fail_after)
{
    RunOptions options;
    std::string asan = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
    options.env = {
        std::string("LD_PRELOAD=") + QUV_READ_FAIL_SHIM,
        "QUV_READ_FAIL_FILE=" + file,
        "QUV_READ_FAIL_AFTER=" + std::to_string(fail_after),
        // The shim comes before the sanitizer runtime in a sanitizer build.
        "ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0",
    };
    return options;
}

// The installed quv is linked statically, which a preloaded library cannot
// reach; this build of the same sources is linked dynamically for the shim.
RunResult run_preloadable(const std::vector<std::string>& args, const std::string& cwd, const RunOptions& options)
{
    std::vector<std::string> argv{QUV_PRELOADABLE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return quv::test::run_program_with(argv, cwd, options);
}

// The shim reaches only the Linux binary run directly: not the program
// QUV_TEST_COMMAND names, nor one run under an emulator, which as a program
// of the host would get the preload itself.
bool shim_reaches_quv() { return std::getenv("QUV_TEST_COMMAND") == nullptr && quv::test::emulator_command().empty(); }

constexpr const char* SHIM_UNREACHABLE =
    "the shim is preloaded only into the Linux binary run directly, not under an emulator";

TEST(ReadError, StatusTwoAndNoOutputLeft)
{
    if (!shim_reaches_quv())
        GTEST_SKIP() << SHIM_UNREACHABLE;
    const ReadErrorCase cases[] = {
        {"at the first read", mdt_source(big_mdt()), 0},
        {"in the middle of the file", mdt_source(big_mdt()), 100000},
        {"at a read block boundary", mdt_source(big_mdt()), BLOCK},
        // The read that should report the end reports an error instead.
        {"instead of the end", mdt_source(big_mdt()), static_cast<long>(big_mdt().size())},
        {"MDC to MDT, in the middle", mdc_source(big_mdc()), 70000},
    };
    for (const ReadErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir / c.source.name, c.source.bytes);
        RunResult run =
            run_preloadable({c.source.name}, dir.path, read_fail_options(dir / c.source.name, c.fail_after));
        expect_failed_cleanly(run, 2, CANT_OPEN_IN, dir, c.source);
    }
}

// An old output outlives a read error whole; only the new file goes.
TEST(ReadError, OldOutputKeepsItsBytes)
{
    if (!shim_reaches_quv())
        GTEST_SKIP() << SHIM_UNREACHABLE;
    TempDir dir;
    write_file(dir / "in.mdt", big_mdt());
    write_file(dir / "in.mdc", "old");
    RunResult run = run_preloadable({"-o", "in.mdt"}, dir.path, read_fail_options(dir / "in.mdt", 100000));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, CANT_OPEN_IN);
    EXPECT_EQ(read_file(dir / "in.mdc"), "old");
    EXPECT_EQ(quv::test::directory_names(dir.path), (std::vector<std::string>{"in.mdc", "in.mdt"}));
}

// The last bytes of a file may fail to reach the disk only at close (a
// network file system): that is a write error, and the old output stays.
TEST(CloseError, IsStatusEightAndTheOldOutputStays)
{
    if (!shim_reaches_quv())
        GTEST_SKIP() << SHIM_UNREACHABLE;
    for (bool old_output : {true, false}) {
        SCOPED_TRACE(old_output ? "replacing an output" : "a new output");
        TempDir dir;
        write_file(dir / "in.mdt", big_mdt());
        if (old_output)
            write_file(dir / "in.mdc", "old");
        RunOptions options = read_fail_options("", 0);
        options.env.push_back("QUV_CLOSE_FAIL_DIR=" + fs::canonical(dir.path).string());
        RunResult run = run_preloadable({"-o", "in.mdt"}, dir.path, options);
        EXPECT_EQ(run.status, 8);
        EXPECT_EQ(run.out, started("in.mdt"));
        EXPECT_EQ(run.err, WRITE_ERROR);
        if (old_output) {
            EXPECT_EQ(read_file(dir / "in.mdc"), "old");
        }
        std::vector<std::string> left{"in.mdt"};
        if (old_output)
            left.insert(left.begin(), "in.mdc");
        EXPECT_EQ(quv::test::directory_names(dir.path), left);
    }
}

// Where the new file cannot take the old one's access control list, its
// group bits are what the list granted the group (its entry, limited by the
// mask), not the mask that the old mode showed in their place.
TEST(AccessList, NotKeptNarrowsTheGroupBits)
{
    if (!shim_reaches_quv())
        GTEST_SKIP() << SHIM_UNREACHABLE;
    TempDir dir;
    write_file(dir / "in.mdt", big_mdt());
    write_file(dir / "in.mdc", "old");
    // user::rw- user:nobody:rw- group::r-- mask::rw- other::---: mode 0660.
    const unsigned char acl[] = {2, 0, 0, 0, 0x01, 0, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 6, 0, 0xFE, 0xFF, 0, 0,
        0x04, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x20, 0, 0, 0, 0xFF, 0xFF, 0xFF,
        0xFF};
    std::string out = dir / "in.mdc";
    if (::setxattr(out.c_str(), "system.posix_acl_access", acl, sizeof acl, 0) != 0)
        GTEST_SKIP() << "the temporary directory's file system keeps no ACLs";
    struct stat old_st {};
    ASSERT_EQ(::stat(out.c_str(), &old_st), 0);
    ASSERT_EQ(old_st.st_mode & 0777, 0660u);
    RunOptions options = read_fail_options("", 0);
    options.env.emplace_back("QUV_ACL_REFUSED=1");
    RunResult run = run_preloadable({"-o", "in.mdt"}, dir.path, options);
    ASSERT_EQ(run.status, 0) << run.err;
    struct stat new_st {};
    ASSERT_EQ(::stat(out.c_str(), &new_st), 0);
    EXPECT_EQ(new_st.st_mode & 0777, 0640u);
}

// The shim lets every byte through when its limit is past the end, so the
// failures above come from the injected error and nothing else.
TEST(ReadError, ShimPastTheEndChangesNothing)
{
    if (!shim_reaches_quv())
        GTEST_SKIP() << SHIM_UNREACHABLE;
    TempDir dir;
    TempDir plain;
    write_file(dir / "in.mdt", big_mdt());
    write_file(plain / "in.mdt", big_mdt());
    RunResult run = run_preloadable({"in.mdt"}, dir.path, read_fail_options(dir / "in.mdt", 1L << 30));
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(quv::test::run_quv({"in.mdt"}, plain.path).status, 0);
    EXPECT_EQ(read_file(dir / "in.mdc"), read_file(plain / "in.mdc"));
}

TEST(InputDirectory, IsStatusTwoAndCreatesNothing)
{
    struct Case {
        const char* what;
        const char* directory;
        std::vector<std::string> args;
        const char* output;
    };
    const Case cases[] = {
        {"named by its extension", "song.mdt", {"song.mdt"}, "song.mdc"},
        {"typed by option", "song", {"-c", "song"}, "song.mdt"},
        {"with -o and an output name", "song.mdc", {"-o", "song.mdc", "out.mdt"}, "out.mdt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::create_directory(dir / c.directory);
        RunResult run = quv::test::run_quv(c.args, dir.path);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, CANT_OPEN_IN);
        EXPECT_FALSE(file_exists(dir / c.output));
        EXPECT_TRUE(fs::is_empty(dir / c.directory));
    }
}

TEST(SameFile, AnotherNameIsRefusedBeforeAnyQuestion)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        // -c: the old extension alone would be refused before the input is opened.
        {"./ in front", {"-c", "x.mdt", "./x.mdt"}},
        {"hard link", {"x.mdt", "hard.mdc"}},
        {"hard link, -o", {"-o", "x.mdt", "hard.mdc"}},
        {"symbolic link", {"x.mdt", "soft.mdc"}},
        {"symbolic link, -o, -p", {"-op", "x.mdt", "soft.mdc"}},
        // -c makes the joined name x.mdt again, inside a link to the directory.
        {"output directory that is the input's", {"-c", "x.mdt", "here/"}},
        // Not hard.mdc: an MDC output named .mdc is refused by its name alone.
        {"other direction, hard link", {"-c", "x.mdt", "hard.txt"}},
    };
    const std::string input = "; keep me\r\nT120 C D E\r\n\x1a";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir / "x.mdt", input);
        fs::create_hard_link(dir / "x.mdt", dir / "hard.mdc");
        fs::create_hard_link(dir / "x.mdt", dir / "hard.txt");
        fs::create_symlink("x.mdt", dir / "soft.mdc");
        fs::create_directory_symlink(".", dir / "here");
        RunResult run = quv::test::run_quv(c.args, dir.path, "y");
        EXPECT_EQ(run.status, 6);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, SAME_NAME);
        EXPECT_EQ(read_file(dir / "x.mdt"), input);
        EXPECT_EQ(fs::hard_link_count(dir / "x.mdt"), 3u);
        EXPECT_TRUE(fs::is_symlink(dir / "soft.mdc"));
    }
}

// --- the terminal while the overwrite question waits ---

struct PtyChild {
    pid_t pid = -1;
    int master = -1;
    int slave = -1;  // kept open here so its mode outlives the child
};

// Starts argv on a new pseudo-terminal. before gets the terminal's mode as
// it is before the child runs, so the child cannot have changed it yet.
PtyChild start_in_pty(const std::vector<std::string>& argv, const std::string& cwd, termios& before)
{
    PtyChild child;
    if (::openpty(&child.master, &child.slave, nullptr, nullptr, nullptr) != 0 ||
        ::tcgetattr(child.slave, &before) != 0)
        return child;
    child.pid = ::fork();
    if (child.pid == 0) {
        ::close(child.master);
        if (::login_tty(::dup(child.slave)) != 0 || ::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        ::close(child.slave);
        quv::test::exec_or_exit(argv);
    }
    return child;
}

// Reads the child's terminal output until it contains text or 10 s pass.
bool wait_for_text(int master, const std::string& text, std::string& seen)
{
    for (int waited = 0; waited < 1000 && seen.find(text) == std::string::npos; ++waited) {
        pollfd fd{master, POLLIN, 0};
        if (::poll(&fd, 1, 10) > 0) {
            char chunk[256];
            ssize_t got = ::read(master, chunk, sizeof chunk);
            if (got <= 0)
                break;
            seen.append(chunk, static_cast<std::size_t>(got));
        }
    }
    return seen.find(text) != std::string::npos;
}

// Waits until the child has put its terminal into single-key mode.
bool wait_for_raw_mode(int slave)
{
    for (int waited = 0; waited < 1000; ++waited) {
        termios mode{};
        if (::tcgetattr(slave, &mode) == 0 && (mode.c_lflag & (ECHO | ICANON)) == 0)
            return true;
        ::usleep(10000);
    }
    return false;
}

// A signal that ends the process while it waits for the key must not leave
// the user's terminal without echo and line editing: the process puts the
// mode back, then dies of the same signal.
TEST(Terminal, ModeIsRestoredWhenASignalEndsTheQuestion)
{
    if (std::getenv("QUV_TEST_COMMAND") != nullptr)
        GTEST_SKIP() << "needs the Linux binary on a pseudo-terminal";
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir dir;
        const std::string old_output = "keep";
        write_file(dir / "in.mdt", "C D E\n");
        write_file(dir / "in.mdc", old_output);
        std::vector<std::string> argv = quv::test::quv_command();
        argv.push_back("in.mdt");

        termios before{};
        PtyChild child = start_in_pty(argv, dir.path, before);
        ASSERT_GT(child.pid, 0);
        ASSERT_GE(child.slave, 0);
        ASSERT_NE(before.c_lflag & ECHO, 0u);
        ASSERT_NE(before.c_lflag & ICANON, 0u);

        std::string seen;
        EXPECT_TRUE(wait_for_text(child.master, QUESTION_WORDS, seen)) << seen;
        EXPECT_TRUE(wait_for_raw_mode(child.slave));

        ::kill(child.pid, sig);
        int wait_status = 0;
        ASSERT_EQ(::waitpid(child.pid, &wait_status, 0), child.pid);
        EXPECT_TRUE(WIFSIGNALED(wait_status));
        EXPECT_EQ(WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0, sig);

        termios after{};
        ASSERT_EQ(::tcgetattr(child.slave, &after), 0);
        EXPECT_NE(after.c_lflag & ECHO, 0u);
        EXPECT_NE(after.c_lflag & ICANON, 0u);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(read_file(dir / "in.mdc"), old_output);
        ::close(child.slave);
        ::close(child.master);
    }
}

}  // namespace
