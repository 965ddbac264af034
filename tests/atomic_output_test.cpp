// The output is replaced as a whole or not at all, through the real binary:
// races on the output's name, signals in the middle of a conversion, memory
// limits, and what the replaced file keeps of the old one.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "cli_texts.h"
#include "test_support.h"

namespace quv::test {
namespace {

namespace fs = std::filesystem;
using namespace texts;

const std::string SIGNATURE = ";\x1a\r\n;#@QVCMDT01>\r\n";
const std::string OLD = "old bytes\n";

std::string repeated(const std::string& piece, std::size_t bytes)
{
    std::string result;
    result.reserve(bytes + piece.size());
    while (result.size() < bytes)
        result += piece;
    return result;
}

// Notes only, so the MDC is the MDT's length plus the signature.
const std::string SCORE = repeated("C D E\n", 200000);
const std::string CONVERTED = SIGNATURE + repeated("\xc0 \xc2 \xc4\n", 200000);

bool on_linux_binary() { return std::getenv("QUV_TEST_COMMAND") == nullptr; }

struct stat lstat_of(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Waits until quv holds a regular file in dir open for writing, with at
// least size bytes: the new output, which has no name while it is written
// (its link in /proc still names the directory); false after 10 s.
bool wait_for_new_file(pid_t pid, const std::string& dir, std::uintmax_t size)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string in_dir = fs::canonical(dir).string() + "/";
    for (int waited_ms = 0; waited_ms < 10000; ++waited_ms) {
        std::error_code gone;
        for (const auto& entry : fs::directory_iterator(proc + "/fd", gone)) {
            std::string info = proc + "/fdinfo/";
            info += entry.path().filename().string();
            std::string flags = read_file(info);
            std::size_t at = flags.find("flags:");
            bool writing =
                at != std::string::npos && (std::stoul(flags.substr(at + 6), nullptr, 8) & O_ACCMODE) != O_RDONLY;
            std::error_code unread;
            std::string target = fs::read_symlink(entry.path(), unread).string();
            struct stat st {};
            if (writing && target.rfind(in_dir, 0) == 0 && ::stat(entry.path().c_str(), &st) == 0 &&
                S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) >= size)
                return true;
        }
        ::usleep(1000);
    }
    return false;
}

// --- another process swaps the output's name while quv runs ---

// Forked: turns out.mdc into a symbolic link to the input, a hard link of
// the input and a plain file, over and over, until killed.
[[noreturn]] void swap_names(const std::string& dir)
{
    if (::chdir(dir.c_str()) != 0)
        ::_exit(126);
    for (;;) {
        (void)::symlink("in.mdt", "soft");
        (void)::rename("soft", "out.mdc");
        (void)::link("in.mdt", "hard");
        (void)::rename("hard", "out.mdc");
        int fd = ::open("plain", O_WRONLY | O_CREAT | O_TRUNC, 0666);
        (void)::fchmod(fd, 0666);
        (void)::write(fd, "plain\n", 6);
        ::close(fd);
        (void)::rename("plain", "out.mdc");
        // quv checks the output against the input more than once before it
        // writes: a plain file that stays a moment lets some runs through.
        ::usleep(100);
    }
}

// The swapping process, ended on every way out of the test.
struct Swapper {
    pid_t pid;
    explicit Swapper(const std::string& dir) : pid(::fork())
    {
        if (pid == 0)
            swap_names(dir);
    }
    ~Swapper()
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    Swapper(const Swapper&) = delete;
    Swapper& operator=(const Swapper&) = delete;
};

struct RaceCase {
    const char* why;
    std::vector<std::string> args;
    std::string answer;
};

TEST(SwapRace, InputIsNeverWritten)
{
    if (!on_linux_binary())
        GTEST_SKIP() << "swaps names under the Linux binary";
    // The output changes under quv all the time: without -o it asks again at
    // the end, for each file it finds there, until it meets one still in place.
    const RaceCase cases[] = {
        {"with -o", {"-o", "in.mdt", "out.mdc"}, ""},
        {"during the question", {"in.mdt", "out.mdc"}, std::string(400, 'y')},
    };
    constexpr int RUNS = 400;
    const std::string input = "T120 C D E\n";
    for (const RaceCase& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        write_file(dir / "in.mdt", input);
        write_file(dir / "out.mdc", OLD);
        // Writable by nobody: only quv's own care keeps it whole.
        ::chmod((dir / "in.mdt").c_str(), 0666);
        ::chmod(dir.path.c_str(), 0755);
        Swapper swapper(dir.path);  // it only ever links the input, never writes it
        RunOptions options;
        options.stdin_bytes = c.answer;
        int converted = 0;
        for (int run = 0; run < RUNS; ++run) {
            RunResult result = run_quv_with(c.args, dir.path, options);
            ASSERT_TRUE(result.status == 0 || result.status == 4 || result.status == 5 || result.status == 6)
                << result.status << " " << result.err;
            converted += result.status == 0 ? 1 : 0;
            ASSERT_EQ(read_file(dir / "in.mdt"), input) << "run " << run;
        }
        EXPECT_TRUE(S_ISREG(lstat_of(dir / "in.mdt").st_mode));
        EXPECT_EQ(read_file(dir / "in.mdt"), input);
        // The race was run, not avoided: some runs did convert.
        EXPECT_GT(converted, 0);
    }
}

// --- signals in the middle of a 64 MiB conversion ---

constexpr std::size_t BIG = std::size_t{64} << 20;

const std::string& big_score()
{
    static const std::string score = repeated("C D E\n", BIG);
    return score;
}

const std::string& big_converted()
{
    static const std::string converted = SIGNATURE + repeated("\xc0 \xc2 \xc4\n", BIG);
    return converted;
}

struct SignalPoint {
    const char* why;
    std::size_t fed;  // bytes of the score given to quv before the signal
};

// The input comes through a FIFO, so that quv is known to be in the middle:
// it has written about as much as it was fed and waits for more.
const SignalPoint fifo_points[] = {
    {"before any byte is read", 0},
    {"after the first megabyte", std::size_t{1} << 20},
    {"half-way", BIG / 2},
    {"with every byte read, before the end of input", BIG},
};

const int killing_signals[] = {SIGKILL, SIGTERM, SIGHUP, SIGINT, SIGPIPE, SIGQUIT};

// After sig, the output name holds the old bytes or the whole new output,
// and no hidden file is left: not even SIGKILL leaves one, as the new file
// has no name until it is finished.
void expect_whole_or_old(const TempDir& dir, int sig)
{
    std::string now = read_file(dir / "song.mdc");
    EXPECT_TRUE(now == OLD || now == big_converted()) << "a partial output of " << now.size();
    EXPECT_EQ(hidden_names(dir.path), std::vector<std::string>{}) << ::strsignal(sig);
}

TEST(Signals, MidConversionLeavesOldOrWholeOutput)
{
    if (!on_linux_binary())
        GTEST_SKIP() << "signals the Linux binary";
    for (int sig : killing_signals) {
        for (const SignalPoint& point : fifo_points) {
            SCOPED_TRACE(std::string(::strsignal(sig)) + ", " + point.why);
            TempDir dir;
            ASSERT_EQ(::mkfifo((dir / "song.mdt").c_str(), 0600), 0);
            write_file(dir / "song.mdc", OLD);
            Background quv({"-o", "song.mdt"}, dir.path);
            int feed = ::open((dir / "song.mdt").c_str(), O_WRONLY);
            ASSERT_GE(feed, 0);
            const std::string& score = big_score();
            ASSERT_EQ(::write(feed, score.data(), point.fed), static_cast<ssize_t>(point.fed));
            // Less one read block and one write block still held in quv.
            std::size_t written = point.fed > (std::size_t{128} << 10) ? point.fed - (128 << 10) : 0;
            ASSERT_TRUE(wait_for_new_file(quv.pid, dir.path, written));
            ::kill(quv.pid, sig);
            EXPECT_EQ(quv.finish(), 128 + sig);
            ::close(feed);
            EXPECT_EQ(read_file(dir / "song.mdc"), OLD);
            expect_whole_or_old(dir, sig);
        }
    }
}

TEST(Signals, MidConversionOfAFileLeavesOldOrWholeOutput)
{
    if (!on_linux_binary())
        GTEST_SKIP() << "signals the Linux binary";
    // A regular input runs at full speed: the signal lands wherever quv is
    // when the new file has grown this far, or after the end.
    const std::uintmax_t sizes[] = {0, std::uintmax_t{8} << 20, std::uintmax_t{40} << 20};
    for (int sig : {SIGKILL, SIGTERM, SIGHUP}) {
        for (std::uintmax_t size : sizes) {
            SCOPED_TRACE(std::string(::strsignal(sig)) + " at " + std::to_string(size));
            TempDir dir;
            write_file(dir / "song.mdt", big_score());
            write_file(dir / "song.mdc", OLD);
            Background quv({"-o", "song.mdt"}, dir.path);
            // Seen while it grows: the output is written to a file of its own.
            EXPECT_TRUE(wait_for_new_file(quv.pid, dir.path, size));
            ::kill(quv.pid, sig);
            int status = quv.finish();
            EXPECT_TRUE(status == 128 + sig || status == 0) << status;
            expect_whole_or_old(dir, sig);
        }
    }
}

// The output's directory renamed during the run: quv still works in the
// directory it opened, and never touches the new one of the same name.
TEST(Signals, RenamedDirectoryKeepsTheRunInsideIt)
{
    if (!on_linux_binary())
        GTEST_SKIP() << "signals the Linux binary";
    for (bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "ended by SIGTERM" : "finished");
        TempDir dir;
        ASSERT_EQ(::mkfifo((dir / "song.mdt").c_str(), 0600), 0);
        fs::create_directory(dir / "out");
        write_file(dir / "out/song.mdc", OLD);
        Background quv({"-o", "song.mdt", "out/"}, dir.path);
        int feed = ::open((dir / "song.mdt").c_str(), O_WRONLY);
        ASSERT_GE(feed, 0);
        ASSERT_TRUE(wait_for_new_file(quv.pid, dir / "out", 0));
        fs::rename(dir / "out", dir / "moved");
        fs::create_directory(dir / "out");
        write_file(dir / "out/song.mdc", "another\n");
        if (killed) {
            ::kill(quv.pid, SIGTERM);
            EXPECT_EQ(quv.finish(), 128 + SIGTERM);
            EXPECT_EQ(read_file(dir / "moved/song.mdc"), OLD);
        } else {
            ASSERT_EQ(::write(feed, SCORE.data(), SCORE.size()), static_cast<ssize_t>(SCORE.size()));
            ::close(feed);
            feed = -1;
            EXPECT_EQ(quv.finish(), 0);
            EXPECT_EQ(read_file(dir / "moved/song.mdc"), CONVERTED);
        }
        if (feed >= 0)
            ::close(feed);
        EXPECT_EQ(read_file(dir / "out/song.mdc"), "another\n");
        EXPECT_EQ(directory_names(dir / "out"), std::vector<std::string>{"song.mdc"});
        EXPECT_EQ(directory_names(dir / "moved"), std::vector<std::string>{"song.mdc"});
    }
}

// --- a memory limit ---

TEST(MemoryLimit, ExistingOutputIsNeverEmptied)
{
    if (!on_linux_binary())
        GTEST_SKIP() << "limits the Linux binary's address space";
    int converted = 0, failed = 0;
    std::string statuses;
    for (long kib = 900; kib <= 2500; kib += 100) {
        SCOPED_TRACE(std::to_string(kib) + " KiB");
        TempDir dir;
        write_file(dir / "song.mdt", SCORE);
        write_file(dir / "song.mdc", OLD);
        RunOptions options;
        options.address_space_limit = kib * 1024;
        RunResult result = run_quv_with({"-o", "song.mdt"}, dir.path, options);
        std::string now = read_file(dir / "song.mdc");
        if (result.status == 0) {
            ++converted;
            EXPECT_EQ(now, CONVERTED);
        } else {
            ++failed;
            EXPECT_EQ(now, OLD) << "status " << result.status;
        }
        statuses.append(1, ' ').append(std::to_string(kib)).append(1, ':');
        statuses.append(std::to_string(result.status));
        EXPECT_EQ(directory_names(dir.path), (std::vector<std::string>{"song.mdc", "song.mdt"}));
    }
    std::printf("memory limit sweep (KiB:status):%s\n%d converted, %d failed with the old output kept\n",
        statuses.c_str(), converted, failed);
}

// --- what the replaced output keeps ---

struct ModeCase {
    const char* why;
    mode_t old_mode;  // 0: no old output
    int umask;
    mode_t expected;
};

TEST(Replace, PermissionBitsOfTheOldOutputOrFromTheUmask)
{
    const ModeCase cases[] = {
        {"old output's bits, narrower than the umask allows", 0600, 022, 0600},
        {"old output's bits, wider than the umask allows", 0664, 077, 0664},
        {"old output's unusual bits", 0604, 022, 0604},
        {"write-only for its owner", 0200, 022, 0200},
        {"new output, umask 022", 0, 022, 0644},
        {"new output, umask 027", 0, 027, 0640},
        {"new output, umask 0", 0, 0, 0666},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        write_file(dir / "song.mdt", SCORE);
        if (c.old_mode != 0) {
            write_file(dir / "song.mdc", OLD);
            ASSERT_EQ(::chmod((dir / "song.mdc").c_str(), c.old_mode), 0);
        }
        RunOptions options;
        options.umask = c.umask;
        RunResult result = run_quv_with({"-o", "song.mdt"}, dir.path, options);
        ASSERT_EQ(result.status, 0) << result.err;
        struct stat out = lstat_of(dir / "song.mdc");
        EXPECT_EQ(out.st_mode & 07777, c.expected);
        EXPECT_EQ(directory_names(dir.path), (std::vector<std::string>{"song.mdc", "song.mdt"}));
        ::chmod((dir / "song.mdc").c_str(), 0600);
        EXPECT_EQ(read_file(dir / "song.mdc"), CONVERTED);
    }
}

TEST(Replace, OwnerAndGroupAreKeptByRoot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    TempDir dir;
    write_file(dir / "song.mdt", SCORE);
    write_file(dir / "song.mdc", OLD);
    ASSERT_EQ(::chown((dir / "song.mdc").c_str(), NOBODY_ID, NOBODY_ID), 0);
    ASSERT_EQ(::chmod((dir / "song.mdc").c_str(), 0640), 0);
    ASSERT_EQ(run_quv({"-o", "song.mdt"}, dir.path).status, 0);
    struct stat out = lstat_of(dir / "song.mdc");
    EXPECT_EQ(out.st_uid, NOBODY_ID);
    EXPECT_EQ(out.st_gid, NOBODY_ID);
    EXPECT_EQ(out.st_mode & 07777, 0640u);
    EXPECT_EQ(read_file(dir / "song.mdc"), CONVERTED);
}

// A user who cannot give the new file the old one's owner or group gets it
// as their own, with the same bits but for set-user and set-group (those
// were given for another owner) and the old group's (their own group is
// another).
TEST(Replace, SetIdBitsGoWithAnOwnerThatCannotBeKept)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run quv as another user than the output's owner";
    TempDir dir;
    ::chmod(dir.path.c_str(), 0777);
    write_file(dir / "song.mdt", SCORE);
    write_file(dir / "song.mdc", OLD);
    ::chmod((dir / "song.mdt").c_str(), 0644);
    ASSERT_EQ(::chmod((dir / "song.mdc").c_str(), 06666), 0);
    RunOptions options;
    options.drop_root = true;
    RunResult result = run_quv_with({"-o", "song.mdt"}, dir.path, options);
    ASSERT_EQ(result.status, 0) << result.err;
    struct stat out = lstat_of(dir / "song.mdc");
    EXPECT_EQ(out.st_uid, NOBODY_ID);
    EXPECT_EQ(out.st_mode & 07777, 0606u);
    EXPECT_EQ(read_file(dir / "song.mdc"), CONVERTED);
}

TEST(Replace, SymbolicLinkStaysAndItsFileIsReplacedInItsDirectory)
{
    struct Case {
        const char* why;
        std::vector<std::pair<std::string, std::string>> links;  // name, target
        const char* file;  // where the output lands, relative to the test directory
        bool old_file;
    };
    const Case cases[] = {
        {"one link into another directory", {{"link.mdc", "sub/real.mdc"}}, "sub/real.mdc", true},
        {"a chain of links", {{"link.mdc", "sub/next.mdc"}, {"sub/next.mdc", "real.mdc"}}, "sub/real.mdc", true},
        {"an absolute link", {{"link.mdc", "{dir}/sub/real.mdc"}}, "sub/real.mdc", true},
        {"a link to a file not there yet", {{"link.mdc", "sub/real.mdc"}}, "sub/real.mdc", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        write_file(dir / "song.mdt", SCORE);
        fs::create_directory(dir / "sub");
        if (c.old_file)
            write_file(dir / c.file, OLD);
        for (const auto& [name, target] : c.links) {
            std::string resolved = target;
            if (resolved.rfind("{dir}", 0) == 0)
                resolved = dir.path + resolved.substr(5);
            fs::create_symlink(resolved, dir / name);
        }
        RunResult result = run_quv({"song.mdt", "link.mdc"}, dir.path, "y");
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(read_file(dir / c.file), CONVERTED);
        for (const auto& link : c.links)
            EXPECT_TRUE(fs::is_symlink(dir / link.first)) << link.first;
        EXPECT_EQ(hidden_names(dir.path), std::vector<std::string>{});
        EXPECT_EQ(hidden_names(dir / "sub"), std::vector<std::string>{});
    }
}

// A link that cannot lead to a file is refused after the question, as any
// output that cannot be written, and is left as it was.
TEST(Replace, LinkThatLeadsNowhereIsStatusFour)
{
    struct Case {
        const char* why;
        std::vector<std::pair<std::string, std::string>> links;
    };
    const Case cases[] = {
        {"a loop of links", {{"link.mdc", "back.mdc"}, {"back.mdc", "link.mdc"}}},
        {"into a missing directory", {{"link.mdc", "nowhere/real.mdc"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        write_file(dir / "song.mdt", SCORE);
        for (const auto& [name, target] : c.links)
            fs::create_symlink(target, dir / name);
        RunResult result = run_quv({"song.mdt", "link.mdc"}, dir.path, "y");
        EXPECT_EQ(result.status, 4);
        EXPECT_EQ(result.out, question("link.mdc"));
        EXPECT_EQ(result.err, CANT_OPEN_OUT);
        for (const auto& [name, target] : c.links)
            EXPECT_EQ(fs::read_symlink(dir / name), target);
        EXPECT_EQ(hidden_names(dir.path), std::vector<std::string>{});
    }
}

TEST(Replace, HardLinksKeepTheOldContent)
{
    TempDir dir;
    write_file(dir / "song.mdt", SCORE);
    write_file(dir / "song.mdc", OLD);
    fs::create_hard_link(dir / "song.mdc", dir / "other.mdc");
    ASSERT_EQ(run_quv({"-o", "song.mdt"}, dir.path).status, 0);
    EXPECT_EQ(read_file(dir / "song.mdc"), CONVERTED);
    EXPECT_EQ(read_file(dir / "other.mdc"), OLD);
    EXPECT_EQ(fs::hard_link_count(dir / "other.mdc"), 1u);
}

// A directory that refuses new files, with an output that may be written:
// the output is never written in place, so it keeps its bytes and its inode.
TEST(Replace, DirectoryThatRefusesNewFilesKeepsTheOldOutput)
{
    if (!on_linux_binary())
        GTEST_SKIP() << "file permissions of the Linux binary";
    for (bool overwrite : {true, false}) {
        SCOPED_TRACE(overwrite ? "with -o" : "after 'y'");
        TempDir dir;
        write_file(dir / "song.mdt", SCORE);
        write_file(dir / "song.mdc", OLD);
        ::chmod((dir / "song.mdt").c_str(), 0644);
        ::chmod((dir / "song.mdc").c_str(), 0666);
        ino_t inode = lstat_of(dir / "song.mdc").st_ino;
        // As root quv runs as nobody, who may not add to a directory of root's.
        ::chmod(dir.path.c_str(), ::geteuid() == 0 ? 0755 : 0555);
        RunOptions options;
        options.drop_root = true;
        options.stdin_bytes = overwrite ? "" : "y";
        std::vector<std::string> args{"song.mdt"};
        if (overwrite)
            args.insert(args.begin(), "-o");
        RunResult result = run_quv_with(args, dir.path, options);
        ::chmod(dir.path.c_str(), 0700);
        EXPECT_EQ(result.status, 4) << result.err;
        EXPECT_EQ(result.err, CANT_OPEN_OUT);
        EXPECT_EQ(read_file(dir / "song.mdc"), OLD);
        EXPECT_EQ(lstat_of(dir / "song.mdc").st_ino, inode);
        EXPECT_EQ(read_file(dir / "song.mdt"), SCORE);
        EXPECT_EQ(directory_names(dir.path), (std::vector<std::string>{"song.mdc", "song.mdt"}));
    }
}

// --- consent is for a file, not for a name ---

enum class Change { NONE, APPEARS, SWAPPED };

struct ConsentCase {
    const char* why;
    std::vector<std::string> args;
    bool old_output;     // song.mdc is there at the start ('y' to the question then)
    Change change;       // what another process does to song.mdc during the run
    std::string answer;  // to the question asked again at the end ("": input ends)
    int status;
    bool replaced;      // song.mdc holds the conversion at the end
    std::string shown;  // standard output after the first question
};

const std::string PRECIOUS = "PRECIOUS";
const std::string ASKED = question("song.mdc");
const std::string ASKED_AT_END = started("song.mdt") + ASKED;
const std::string WHOLE_LINE = progress("song.mdt", "song.mdc");

TEST(Consent, AFileThatTakesTheNameDuringTheRunIsNotReplacedUnasked)
{
    if (!on_linux_binary())
        GTEST_SKIP() << "feeds the Linux binary through a FIFO";
    const ConsentCase cases[] = {
        {"appears, declined", {"song.mdt"}, false, Change::APPEARS, "n", 0, false, ASKED_AT_END},
        {"appears, no answer", {"song.mdt"}, false, Change::APPEARS, "", 5, false, ASKED_AT_END},
        {"appears, accepted", {"song.mdt"}, false, Change::APPEARS, "y", 0, true, ASKED_AT_END + WHOLE_LINE},
        {"appears, -o", {"-o", "song.mdt"}, false, Change::APPEARS, "", 0, true, WHOLE_LINE},
        {"swapped after 'y', declined", {"song.mdt"}, true, Change::SWAPPED, "n", 0, false, ASKED_AT_END},
        {"swapped after 'y', accepted", {"song.mdt"}, true, Change::SWAPPED, "Y", 0, true, ASKED_AT_END + WHOLE_LINE},
        {"swapped, -o", {"-o", "song.mdt"}, true, Change::SWAPPED, "", 0, true, WHOLE_LINE},
        {"left alone after 'y': asked once", {"song.mdt"}, true, Change::NONE, "", 0, true, WHOLE_LINE},
    };
    for (const ConsentCase& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        ASSERT_EQ(::mkfifo((dir / "song.mdt").c_str(), 0600), 0);
        if (c.old_output)
            write_file(dir / "song.mdc", OLD);
        Background quv(c.args, dir.path);
        int feed = ::open((dir / "song.mdt").c_str(), O_WRONLY);
        ASSERT_GE(feed, 0);
        bool asked_first = c.old_output && c.args[0] != "-o";
        if (asked_first) {
            ASSERT_TRUE(quv.wait_for(asking("song.mdc")));
            quv.type("y");
        }
        ASSERT_EQ(::write(feed, SCORE.data(), 1000), 1000);
        ASSERT_TRUE(wait_for_new_file(quv.pid, dir.path, 0));
        if (c.change == Change::APPEARS) {
            write_file(dir / "song.mdc", PRECIOUS);
        } else if (c.change == Change::SWAPPED) {
            write_file(dir / "other", PRECIOUS);
            fs::rename(dir / "other", dir / "song.mdc");
        }
        ASSERT_EQ(::write(feed, SCORE.data() + 1000, SCORE.size() - 1000), static_cast<ssize_t>(SCORE.size() - 1000));
        ::close(feed);
        if (!c.answer.empty()) {
            ASSERT_TRUE(quv.wait_for(started("song.mdt") + asking("song.mdc")));
            quv.type(c.answer);
        }
        EXPECT_EQ(quv.finish(), c.status);
        quv.wait_for("\xff");  // drains standard output to its end
        EXPECT_EQ(quv.shown, (asked_first ? ASKED : "") + c.shown);
        std::string kept = c.change == Change::NONE ? OLD : PRECIOUS;
        EXPECT_EQ(read_file(dir / "song.mdc"), c.replaced ? CONVERTED : kept);
        EXPECT_EQ(directory_names(dir.path), (std::vector<std::string>{"song.mdc", "song.mdt"}));
    }
}

// Two batch runs without -o that make the same new output: one wins, the
// other asks, and without an answer keeps the winner's file (status 5).
TEST(Consent, TwoRunsMakingOneNewOutputDoNotBothReplaceIt)
{
    if (!on_linux_binary())
        GTEST_SKIP() << "feeds the Linux binary through a FIFO";
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "song.mdt").c_str(), 0600), 0);
    write_file(dir / "other.mdt", "A B\n");
    Background slow({"song.mdt", "song.mdc"}, dir.path);
    int feed = ::open((dir / "song.mdt").c_str(), O_WRONLY);
    ASSERT_GE(feed, 0);
    ASSERT_TRUE(wait_for_new_file(slow.pid, dir.path, 0));
    RunResult fast = run_quv({"other.mdt", "song.mdc"}, dir.path);
    ASSERT_EQ(fast.status, 0) << fast.err;
    std::string winner = read_file(dir / "song.mdc");
    ASSERT_EQ(::write(feed, SCORE.data(), SCORE.size()), static_cast<ssize_t>(SCORE.size()));
    ::close(feed);
    EXPECT_EQ(slow.finish(), 5);
    EXPECT_EQ(read_file(dir / "song.mdc"), winner);
    EXPECT_EQ(directory_names(dir.path), (std::vector<std::string>{"other.mdt", "song.mdc", "song.mdt"}));
}

// --- what the new file keeps beyond the mode ---

constexpr std::uint32_t NO_ID = 0xFFFFFFFF;
// user::rw- user:nobody:rw- group::r-- mask::rw- other::r--
const std::string NOBODY_MAY_WRITE =
    raw_acl({{0x01, 6, NO_ID}, {0x02, 6, NOBODY_ID}, {0x04, 4, NO_ID}, {0x10, 6, NO_ID}, {0x20, 4, NO_ID}});
const char* const ACL_NAME = "system.posix_acl_access";

TEST(Replace, AccessListAndExtendedAttributesAreKept)
{
    TempDir dir;
    write_file(dir / "song.mdt", SCORE);
    write_file(dir / "song.mdc", OLD);
    const std::string out = dir / "song.mdc";
    if (::setxattr(out.c_str(), ACL_NAME, NOBODY_MAY_WRITE.data(), NOBODY_MAY_WRITE.size(), 0) != 0 ||
        ::setxattr(out.c_str(), "user.origin", "tape 3", 6, 0) != 0)
        GTEST_SKIP() << "the temporary directory's file system keeps no ACLs or user attributes";
    std::string acl_before = attribute_of(out, ACL_NAME);
    mode_t mode_before = lstat_of(out).st_mode;
    RunResult result = run_quv({"-o", "song.mdt"}, dir.path);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(out), CONVERTED);
    EXPECT_EQ(attribute_of(out, ACL_NAME), acl_before);
    EXPECT_EQ(attribute_of(out, "user.origin"), "tape 3");
    EXPECT_EQ(lstat_of(out).st_mode, mode_before);
}

// A directory's default list is for new files: a replaced output that had
// no list does not get one from it.
TEST(Replace, DefaultListOfTheDirectoryDoesNotWidenAReplacedOutput)
{
    TempDir dir;
    write_file(dir / "song.mdt", SCORE);
    write_file(dir / "song.mdc", OLD);
    ::chmod((dir / "song.mdc").c_str(), 0600);
    if (::setxattr(dir.path.c_str(), "system.posix_acl_default", NOBODY_MAY_WRITE.data(), NOBODY_MAY_WRITE.size(), 0) !=
        0)
        GTEST_SKIP() << "the temporary directory's file system keeps no ACLs";
    RunResult result = run_quv({"-o", "song.mdt"}, dir.path);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(attribute_of(dir / "song.mdc", ACL_NAME), "(none)");
    EXPECT_EQ(lstat_of(dir / "song.mdc").st_mode & 07777, 0600u);
}

// --- links planted by another user ---

TEST(Replace, LinkPlantedInAStickyDirectoryIsNotFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to give a link and a directory to another user";
    struct Case {
        const char* why;
        uid_t link_owner;
        uid_t dir_owner;
        mode_t dir_mode;
        int status;
    };
    const Case cases[] = {
        {"another user's link in root's /tmp-like directory", NOBODY_ID, 0, 01777, 4},
        {"the user's own link", 0, 0, 01777, 0},
        {"the link of the directory's owner", NOBODY_ID, NOBODY_ID, 01777, 0},
        {"not sticky", NOBODY_ID, 0, 0777, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        write_file(dir / "song.mdt", SCORE);
        write_file(dir / "secret.mdc", "SECRET\n");
        ::chmod((dir / "secret.mdc").c_str(), 0600);
        fs::create_directory(dir / "pub");
        ASSERT_EQ(::chown((dir / "pub").c_str(), c.dir_owner, c.dir_owner), 0);
        ASSERT_EQ(::chmod((dir / "pub").c_str(), c.dir_mode), 0);
        fs::create_symlink(dir / "secret.mdc", dir / "pub/out.mdc");
        ASSERT_EQ(::lchown((dir / "pub/out.mdc").c_str(), c.link_owner, c.link_owner), 0);
        RunResult result = run_quv({"-o", "song.mdt", "pub/out.mdc"}, dir.path);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(read_file(dir / "secret.mdc"), c.status == 0 ? CONVERTED : "SECRET\n");
        EXPECT_EQ(fs::read_symlink(dir / "pub/out.mdc"), dir / "secret.mdc");
        EXPECT_EQ(directory_names(dir / "pub"), std::vector<std::string>{"out.mdc"});
        if (c.status != 0) {
            EXPECT_EQ(result.err, CANT_OPEN_OUT);
        }
    }
}

// --- without /proc ---

// Runs quv in a mount namespace of its own with /proc taken away, so that a
// new file without a name can be named only by its descriptor.
std::vector<std::string> without_proc(const std::string& quv_args)
{
    return {"unshare", "-m", "sh", "-c", "umount -l /proc && exec " + quv_shell_command() + " " + quv_args};
}

TEST(HiddenName, WithoutProcTheOutputIsStillReplacedWhole)
{
    std::string why = why_not_without_proc();
    if (!why.empty())
        GTEST_SKIP() << why;
    TempDir dir;
    write_file(dir / "song.mdt", SCORE);
    write_file(dir / "song.mdc", OLD);
    RunResult result = run_program(without_proc("-o song.mdt"), dir.path);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(dir / "song.mdc"), CONVERTED);
    EXPECT_EQ(directory_names(dir.path), (std::vector<std::string>{"song.mdc", "song.mdt"}));
}

}  // namespace
}  // namespace quv::test
