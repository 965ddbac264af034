// Outputs on file systems that lack what the usual way needs: a FAT image
// through FUSE and through the kernel (no unnamed files, no hard links, no
// rename flags), a directory mirrored by bindfs, a run without /proc, and
// an append-only directory. A new output is made and an old one replaced on
// each, and nothing is left beside them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.h"

namespace quv::test {
namespace {

namespace fs = std::filesystem;

using namespace short_score;
const std::string OLD = "old bytes\n";

// A file system mounted for one test, unmounted on every way out of it.
struct Mount {
    std::string point;
    std::string error;  // why it could not be mounted, or ""
    Mount(const std::vector<std::string>& command, std::string where) : point(std::move(where))
    {
        RunResult mounted = run_program(command, "/");
        if (mounted.status != 0)
            error = command[0] + " failed: " + mounted.err;
    }
    ~Mount()
    {
        if (error.empty())
            (void)run_program({"umount", point}, "/");
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
};

bool make_fat_image(const std::string& image, std::string& why)
{
    int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::ftruncate(fd, 8 << 20) != 0) {
        why = "cannot make the image file";
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
    RunResult made = run_program({"mkfs.vfat", image}, "/");
    if (made.status != 0)
        why = "mkfs.vfat failed (dosfstools missing?): " + made.err;
    return made.status == 0;
}

// How the test's directory m/ comes to be, given the test directory; the
// mount, or nullptr with why set when this machine cannot make it.
using Mounter = std::function<std::unique_ptr<Mount>(const TempDir&, std::string& why)>;

struct FsCase {
    const char* name;
    Mounter mount;
    bool without_proc;
};

std::unique_ptr<Mount> checked(std::unique_ptr<Mount> mount, std::string& why)
{
    if (!mount->error.empty()) {
        why = mount->error;
        return nullptr;
    }
    return mount;
}

std::unique_ptr<Mount> mount_fusefat(const TempDir& dir, std::string& why)
{
    if (!make_fat_image(dir / "fat.img", why))
        return nullptr;
    return checked(std::make_unique<Mount>(std::vector<std::string>{"fusefat", "-o", "rw+", dir / "fat.img", dir / "m"},
                       dir / "m"),
        why);
}

const FsCase FILE_SYSTEMS[] = {
    {"FAT through FUSE (fusefat)", mount_fusefat, false},
    {"FAT through the kernel",
        [](const TempDir& dir, std::string& why) -> std::unique_ptr<Mount> {
            if (!make_fat_image(dir / "fat.img", why))
                return nullptr;
            return checked(std::make_unique<Mount>(std::vector<std::string>{"mount", "-t", "vfat", "-o", "loop",
                                                       dir / "fat.img", dir / "m"},
                               dir / "m"),
                why);
        },
        false},
    {"bindfs",
        [](const TempDir& dir, std::string& why) -> std::unique_ptr<Mount> {
            fs::create_directory(dir / "mirrored");
            return checked(
                std::make_unique<Mount>(std::vector<std::string>{"bindfs", dir / "mirrored", dir / "m"}, dir / "m"),
                why);
        },
        false},
    {"FAT through FUSE, without /proc", mount_fusefat, true},
    {"the temporary directory, without /proc",
        [](const TempDir&, std::string&) -> std::unique_ptr<Mount> { return nullptr; }, true},
};

RunResult run_there(const std::string& args, const std::string& dir, bool without_proc, std::string_view answer = {})
{
    std::string command = "exec " + quv_shell_command() + " " + args;
    if (without_proc)
        return run_program({"unshare", "-m", "sh", "-c", "umount -l /proc && " + command}, dir, answer);
    return run_program({"sh", "-c", command}, dir, answer);
}

TEST(OtherFilesystems, NewAndReplacedOutputsOnEach)
{
    if (::geteuid() != 0 || testing_windows_build() || !emulator_command().empty())
        GTEST_SKIP() << "needs root, to mount file systems for the native binary";
    for (const FsCase& c : FILE_SYSTEMS) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directory(dir / "m");
        write_file(dir / "song.mdt", SCORE);
        std::string why = c.without_proc ? why_not_without_proc() : "";
        if (!why.empty()) {
            std::cout << "[ SKIPPED  ] " << c.name << ": " << why << "\n";
            continue;
        }
        std::unique_ptr<Mount> mount = c.mount(dir, why);
        if (mount == nullptr && !why.empty()) {
            std::cout << "[ SKIPPED  ] " << c.name << ": " << why << "\n";
            continue;
        }
        // A new output, asked for nothing.
        RunResult made = run_there("song.mdt m/out.mdc", dir.path, c.without_proc);
        EXPECT_EQ(made.status, 0) << made.err;
        EXPECT_EQ(read_file(dir / "m/out.mdc"), CONVERTED);
        EXPECT_EQ(directory_names(dir / "m"), std::vector<std::string>{"out.mdc"});
        // An old output replaced, with -o and after 'y'.
        for (const char* args : {"-o song.mdt m/old.mdc", "song.mdt m/old.mdc"}) {
            SCOPED_TRACE(args);
            write_file(dir / "m/old.mdc", OLD);
            RunResult replaced = run_there(args, dir.path, c.without_proc, "y");
            EXPECT_EQ(replaced.status, 0) << replaced.err;
            EXPECT_EQ(read_file(dir / "m/old.mdc"), CONVERTED);
            EXPECT_EQ(directory_names(dir / "m"), (std::vector<std::string>{"old.mdc", "out.mdc"}));
            fs::remove(dir / "m/old.mdc");
        }
        // A new output whose name is taken first is asked about, not replaced.
        write_file(dir / "m/taken.mdc", OLD);
        RunResult declined = run_there("song.mdt m/taken.mdc </dev/null", dir.path, c.without_proc);
        EXPECT_EQ(declined.status, 5) << declined.err;
        EXPECT_EQ(read_file(dir / "m/taken.mdc"), OLD);
        EXPECT_EQ(directory_names(dir / "m"), (std::vector<std::string>{"out.mdc", "taken.mdc"}));
    }
}

// True when process pid holds a file in dir open that is neither dir nor
// its input: the new output, named or not.
bool holds_new_file(pid_t pid, const std::string& dir)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::string target = fs::read_symlink(entry.path(), error).string();
        if (target.rfind(dir + "/", 0) == 0 && target != dir + "/song.mdt")
            return true;
    }
    return false;
}

// Starts a shell command that runs quv on the FIFO song.mdt in dir, and
// kills it with SIGKILL once it holds its new output open in watched (10 s
// at most). Returns the hidden names then left in watched.
std::vector<std::string> kill_in_the_middle(const std::string& dir, const std::string& shell_command,
    const std::string& watched)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0)
            ::_exit(126);
        exec_or_exit({"sh", "-c", shell_command});
    }
    int feed = ::open((dir + "/song.mdt").c_str(), O_WRONLY);
    for (int waited_ms = 0; !holds_new_file(pid, watched) && waited_ms < 10000; ++waited_ms)
        ::usleep(1000);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    if (feed >= 0)
        ::close(feed);
    return hidden_names(watched);
}

// The hidden names of a file system without unnamed files (bindfs) are not
// guessable: 48 runs killed with SIGKILL give 48 names, and their last
// letters spread over the alphabet.
TEST(HiddenName, NamesComeFromRandomBits)
{
    if (::geteuid() != 0 || testing_windows_build() || !emulator_command().empty())
        GTEST_SKIP() << "needs root, to mount bindfs for the native binary";
    constexpr int RUNS = 48;
    TempDir dir;
    fs::create_directory(dir / "m");
    fs::create_directory(dir / "mirrored");
    Mount bindfs({"bindfs", dir / "mirrored", dir / "m"}, dir / "m");
    if (!bindfs.error.empty())
        GTEST_SKIP() << bindfs.error;
    ASSERT_EQ(::mkfifo((dir / "song.mdt").c_str(), 0600), 0);
    write_file(dir / "m/song.mdc", OLD);
    std::set<std::string> names;
    std::set<char> last_letters;
    for (int run = 0; run < RUNS; ++run) {
        std::vector<std::string> hidden =
            kill_in_the_middle(dir.path, "exec " + quv_shell_command() + " -o song.mdt m/song.mdc", dir / "m");
        ASSERT_EQ(hidden.size(), 1u);
        const std::string& name = hidden[0];
        ASSERT_EQ(name.rfind(".song.mdc.", 0), 0u) << name;
        ASSERT_EQ(name.size(), std::string(".song.mdc.").size() + 6) << name;
        names.insert(name);
        last_letters.insert(name.back());
        fs::remove(dir / ("m/" + name));
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(RUNS));
    // 48 draws from 64 letters meet about 34 of them; a clock meets a few.
    EXPECT_GE(last_letters.size(), 20u);
    EXPECT_EQ(read_file(dir / "m/song.mdc"), OLD);
}

// Without /proc the new file still has no name while it is written: it is
// named by its descriptor alone, so a kill in the middle leaves nothing.
TEST(HiddenName, WithoutProcAKillLeavesNothing)
{
    std::string why = why_not_without_proc();
    if (!why.empty())
        GTEST_SKIP() << why;
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "song.mdt").c_str(), 0600), 0);
    write_file(dir / "song.mdc", OLD);
    for (int run = 0; run < 5; ++run) {
        std::vector<std::string> hidden = kill_in_the_middle(dir.path,
            "exec unshare -m sh -c \"umount -l /proc && exec " + quv_shell_command() + " -o song.mdt\"", dir.path);
        EXPECT_EQ(hidden, std::vector<std::string>{});
        EXPECT_EQ(read_file(dir / "song.mdc"), OLD);
    }
}

// A new output in an append-only directory needs no hidden name, until a
// file takes the name during the run: replacing that one would need one,
// which could be neither renamed over it nor removed. After 'y' the run is
// refused with status 4, and nothing is left.
TEST(AppendOnly, NameTakenDuringTheRunIsRefusedAndNothingIsLeft)
{
    if (::geteuid() != 0 || testing_windows_build() || !emulator_command().empty())
        GTEST_SKIP() << "needs root, to make a directory append-only";
    TempDir dir;
    fs::create_directory(dir / "d");
    ASSERT_EQ(::mkfifo((dir / "song.mdt").c_str(), 0600), 0);
    if (run_program({"chattr", "+a", dir / "d"}, "/").status != 0)
        GTEST_SKIP() << "chattr +a is not supported by the temporary directory's file system";
    // Undone on every way out, before the directory is removed.
    struct Undo {
        std::string path;
        ~Undo() { (void)run_program({"chattr", "-a", path}, "/"); }
    } undo{dir / "d"};
    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    ASSERT_EQ(::write(answer[1], "y", 1), 1);
    ::close(answer[1]);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(answer[0], STDIN_FILENO);
        if (::chdir(dir.path.c_str()) != 0)
            ::_exit(126);
        exec_or_exit({"sh", "-c", "exec " + quv_shell_command() + " song.mdt d/out.mdc >/dev/null 2>&1"});
    }
    ::close(answer[0]);
    int feed = ::open((dir / "song.mdt").c_str(), O_WRONLY);
    for (int waited_ms = 0; !holds_new_file(pid, dir / "d") && waited_ms < 10000; ++waited_ms)
        ::usleep(1000);
    write_file(dir / "d/out.mdc", OLD);
    if (feed >= 0) {
        EXPECT_EQ(::write(feed, SCORE.data(), SCORE.size()), static_cast<ssize_t>(SCORE.size()));
        ::close(feed);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << status;
    EXPECT_EQ(directory_names(dir / "d"), std::vector<std::string>{"out.mdc"});
    EXPECT_EQ(read_file(dir / "d/out.mdc"), OLD);
}

}  // namespace
}  // namespace quv::test
