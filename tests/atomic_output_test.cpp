// The output is replaced as a whole or not at all, through the real binary:
// races on the output's name, signals in the middle of a conversion, memory
// limits, and what the replaced file keeps of the old one.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.h"

namespace quv::test {
namespace {

namespace fs = std::filesystem;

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

// Hidden files left in dir: what an interrupted run would leave.
std::vector<std::string> hidden_names(const std::string& dir)
{
    std::vector<std::string> hidden;
    for (const std::string& name : directory_names(dir))
        if (name[0] == '.')
            hidden.push_back(name);
    return hidden;
}

struct stat lstat_of(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// quv started in the background, standard input on a pipe the test holds
// and standard output on another, standard error on /dev/null.
struct Background {
    pid_t pid = -1;
    int to_stdin = -1;
    int from_stdout = -1;
    std::string shown;

    Background(const std::vector<std::string>& args, const std::string& cwd)
    {
        std::vector<std::string> argv = quv_command();
        argv.insert(argv.end(), args.begin(), args.end());
        int in_pipe[2], out_pipe[2];
        if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0)
            throw std::runtime_error("pipe failed");
        (void)::signal(SIGPIPE, SIG_IGN);
        pid = ::fork();
        if (pid == 0) {
            (void)::signal(SIGPIPE, SIG_DFL);
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(in_pipe[0], 0);
            ::dup2(out_pipe[1], 1);
            ::dup2(null, 2);
            for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], null})
                ::close(fd);
            if (::chdir(cwd.c_str()) != 0)
                ::_exit(126);
            exec_or_exit(argv);
        }
        ::close(in_pipe[0]);
        ::close(out_pipe[1]);
        to_stdin = in_pipe[1];
        from_stdout = out_pipe[0];
    }

    ~Background()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::close(to_stdin);
        ::close(from_stdout);
    }

    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    // Reads standard output until it holds text; false after 10 s.
    bool wait_for(const std::string& text)
    {
        while (shown.find(text) == std::string::npos) {
            pollfd fd{from_stdout, POLLIN, 0};
            char chunk[256];
            ssize_t got = 0;
            if (::poll(&fd, 1, 10000) <= 0 || (got = ::read(from_stdout, chunk, sizeof chunk)) <= 0)
                return false;
            shown.append(chunk, static_cast<std::size_t>(got));
        }
        return true;
    }

    void type(const std::string& keys) const
    {
        ASSERT_EQ(::write(to_stdin, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // The exit status, or 128 + the signal that ended it.
    int finish()
    {
        ::close(to_stdin);
        to_stdin = -1;
        int wait_status = 0;
        ::waitpid(pid, &wait_status, 0);
        pid = -1;
        return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    }
};

// Waits until a hidden file in dir has at least size bytes; false after 10 s.
bool wait_for_new_file(const std::string& dir, std::uintmax_t size)
{
    for (int waited_ms = 0; waited_ms < 10000; ++waited_ms) {
        for (const std::string& name : hidden_names(dir)) {
            std::error_code gone;
            if (fs::file_size(fs::path(dir) / name, gone) >= size && !gone)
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
{    if (::chdir(dir.c_str()) != 0)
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
    bool drop_root;  // quv as nobody in a directory it may not add to: written in place
};

TEST(SwapRace, InputIsNeverWritten)
{
    if (!on_linux_binary())
        GTEST_SKIP() << "swaps names under the Linux binary";
    const RaceCase cases[] = {
        {"with -o", {"-o", "in.mdt", "out.mdc"}, "", false},
        {"during the question", {"in.mdt", "out.mdc"}, "y", false},
        {"written in place", {"-o", "in.mdt", "out.mdc"}, "", true},
    };
    constexpr int RUNS = 400;
    const std::string input = "T120 C D E\n";
    for (const RaceCase& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.drop_root && ::geteuid() != 0)
            continue;  // an ordinary user cannot run quv as another
        TempDir dir;
        write_file(dir / "in.mdt", input);
        write_file(dir / "out.mdc", OLD);
        // Writable by nobody: only quv's own care keeps it whole.
        ::chmod((dir / "in.mdt").c_str(), 0666);
        ::chmod(dir.path.c_str(), 0755);
        Swapper swapper(dir.path);  // it only ever links the input, never writes it
        RunOptions options;
        options.stdin_bytes = c.answer;
        options.drop_root = c.drop_root;
        int converted = 0;
        for (int run = 0; run < RUNS; ++run) {
            RunResult result = run_quv_with(c.args, dir.path, options);
            ASSERT_TRUE(result.status == 0 || result.status == 4 || result.status == 6)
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

// After sig, the output name holds the old bytes or the whole new output;
// after any signal but SIGKILL no hidden file is left.
void expect_whole_or_old(const TempDir& dir, int sig)
{
    std::string now = read_file(dir / "song.mdc");
    EXPECT_TRUE(now == OLD || now == big_converted()) << "a partial output of " << now.size();
    if (sig != SIGKILL) {
        EXPECT_EQ(hidden_names(dir.path), std::vector<std::string>{});
    }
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
            ASSERT_TRUE(wait_for_new_file(dir.path, written));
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
            // Seen while it grows: the output is written beside the old one.
            EXPECT_TRUE(wait_for_new_file(dir.path, size));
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
        ASSERT_TRUE(wait_for_new_file(dir / "out", 0));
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

// A user who cannot give the new file the old one's owner gets it as their
// own, with the same bits but for set-user and set-group: those were given
// for another owner.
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
    EXPECT_EQ(out.st_mode & 07777, 0666u);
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
        {"a chain of links", {{"link.mdc", "sub/next.mdc"}, {"sub/next.mdc", "real.mdc"}},
         "sub/real.mdc", true},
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
        EXPECT_EQ(result.out, "link.mdc is already existent. over write? (y/n) \n");
        EXPECT_EQ(result.err, "quv: Cannot open outfile.\n");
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
// the output is written in place, and on a failure it is emptied, since
// that directory refuses its deletion too.
TEST(Replace, InPlaceWhenTheDirectoryRefusesNewFiles)
{
    RunOptions options;
    options.drop_root = true;
    if (!on_linux_binary())
        GTEST_SKIP() << "file permissions of the Linux binary";
    struct Case {
        const char* why;
        long size_limit;
        int status;
        const std::string* after;
    };
    const std::string nothing;
    const Case cases[] = {
        {"converted", -1, 0, &CONVERTED},
        {"a write fails", 1000, 8, &nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        write_file(dir / "song.mdt", SCORE);
        write_file(dir / "song.mdc", OLD);
        ::chmod((dir / "song.mdt").c_str(), 0644);
        ::chmod((dir / "song.mdc").c_str(), 0666);
        ino_t inode = lstat_of(dir / "song.mdc").st_ino;
        // As root quv runs as nobody, who may not add to a directory of root's.
        ::chmod(dir.path.c_str(), ::geteuid() == 0 ? 0755 : 0555);
        options.file_size_limit = c.size_limit;
        RunResult result = run_quv_with({"-o", "song.mdt"}, dir.path, options);
        ::chmod(dir.path.c_str(), 0700);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(read_file(dir / "song.mdc"), *c.after);
        EXPECT_EQ(lstat_of(dir / "song.mdc").st_ino, inode);
        EXPECT_EQ(read_file(dir / "song.mdt"), SCORE);
        EXPECT_EQ(directory_names(dir.path), (std::vector<std::string>{"song.mdc", "song.mdt"}));
    }
}

// --- -k through the open files ---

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
    write_file(dir / "song.mdt", SCORE);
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
    EXPECT_EQ(read_file(dir / "sink"), CONVERTED);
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
    ASSERT_EQ(::write(feed, SCORE.data(), SCORE.size()), static_cast<ssize_t>(SCORE.size()));
    ::close(feed);
    EXPECT_EQ(quv.finish(), 0);
    EXPECT_EQ(read_file(dir / "song.mdc"), CONVERTED);
    EXPECT_FALSE(has_input_time(dir / "song.mdc"));
}

TEST(KeepTime, DevNullIsWrittenButNotStamped)
{
    if (!on_linux_binary())
        GTEST_SKIP() << "the Linux /dev/null";
    TempDir dir;
    write_file(dir / "song.mdt", SCORE);
    set_input_time(dir / "song.mdt");
    RunResult result = run_quv({"-ok", "song.mdt", "/dev/null"}, dir.path);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "song.mdt(MDT) -> /dev/null(MDC)\n");
    EXPECT_TRUE(S_ISCHR(lstat_of("/dev/null").st_mode));
    EXPECT_FALSE(has_input_time("/dev/null"));
    EXPECT_EQ(directory_names(dir.path), std::vector<std::string>{"song.mdt"});
}

TEST(KeepTime, WriteOnlyOutputIsStamped)
{
    TempDir dir;
    write_file(dir / "song.mdt", SCORE);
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
    write_file(dir / "song.mdt", SCORE);
    write_file(dir / "song.mdc", OLD);
    set_input_time(dir / "song.mdt");
    Background quv({"-k", "song.mdt"}, dir.path);
    ASSERT_TRUE(quv.wait_for("over write? (y/n) "));
    fs::remove(dir / "song.mdt");
    quv.type("y");
    EXPECT_EQ(quv.finish(), 0);
    EXPECT_EQ(read_file(dir / "song.mdc"), CONVERTED);
    EXPECT_TRUE(has_input_time(dir / "song.mdc"));
}

}  // namespace
}  // namespace quv::test
