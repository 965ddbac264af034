// Outputs on file systems that run out: a small tmpfs with no room or no
// inodes, a loop-mounted ext4 filled until its directory cannot grow, and a
// directory made immutable. A regular output is never written in place: the
// old one keeps its bytes, status 8 when space ran out, 4 otherwise, and
// nothing is left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "cli_cases.h"
#include "test_support.h"

namespace quv::test {
namespace {

namespace fs = std::filesystem;

using cli_data::CANT_OPEN_OUT;
using cli_data::WRITE_ERROR;

std::string random_bytes(std::size_t size)
{
    std::mt19937 rng(17);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(rng() & 0xFF);
    return bytes;
}

// 20000 bytes of old output, as in the report of the fault.
const std::string OLD = random_bytes(20000);

std::string notes(std::size_t size)
{
    std::string score;
    while (score.size() < size)
        score += "C D E F G\n";
    return score;
}

const std::string SMALL_SCORE = notes(100);
const std::string BIG_SCORE = notes(200000);

bool is_root() { return ::geteuid() == 0; }

// A file system mounted for one test, unmounted on every way out of it.
struct Mounted {
    std::string point;
    bool ok = false;
    Mounted(const std::vector<std::string>& mount_args, std::string where) : point(std::move(where))
    {
        fs::create_directory(point);
        std::vector<std::string> argv{"mount"};
        argv.insert(argv.end(), mount_args.begin(), mount_args.end());
        argv.push_back(point);
        ok = run_program(argv, "/").status == 0;
    }
    ~Mounted()
    {
        if (ok)
            (void)run_program({"umount", point}, "/");
    }
    Mounted(const Mounted&) = delete;
    Mounted& operator=(const Mounted&) = delete;
};

unsigned long long free_blocks(const std::string& path)
{
    struct statvfs st {};
    return ::statvfs(path.c_str(), &st) == 0 ? st.f_bfree : 0;
}

struct FullCase {
    const char* why;
    const char* options;  // the tmpfs's mount options
    bool old_output;
    std::vector<std::string> args;
    std::string answer;
    const std::string* score;
};

TEST(SmallFilesystem, FullTmpfsKeepsTheOldOutput)
{
    if (!is_root())
        GTEST_SKIP() << "needs root, to mount a small tmpfs";
    // One inode is the root directory's; an old output takes the second.
    const FullCase cases[] = {
        {"no inode left, -o", "size=1m,nr_inodes=2", true, {"-o", "song.mdt", "m/out.mdc"}, "", &SMALL_SCORE},
        {"no inode left, after 'y'", "size=1m,nr_inodes=2", true, {"song.mdt", "m/out.mdc"}, "y", &SMALL_SCORE},
        {"no inode left, a new output", "size=1m,nr_inodes=1", false, {"song.mdt", "m/out.mdc"}, "", &SMALL_SCORE},
        {"no room for the data", "size=64k,nr_inodes=16", true, {"-o", "song.mdt", "m/out.mdc"}, "", &BIG_SCORE},
    };
    for (const FullCase& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        write_file(dir / "song.mdt", *c.score);
        Mounted tmpfs({"-t", "tmpfs", "-o", c.options, "tmpfs"}, dir / "m");
        ASSERT_TRUE(tmpfs.ok) << "mount -o " << c.options;
        if (c.old_output)
            write_file(dir / "m/out.mdc", OLD);
        unsigned long long before = free_blocks(dir / "m");
        RunOptions options;
        options.stdin_bytes = c.answer;
        RunResult result = run_quv_with(c.args, dir.path, options);
        EXPECT_EQ(result.status, 8);
        EXPECT_EQ(result.err, WRITE_ERROR);
        std::vector<std::string> left;
        if (c.old_output) {
            EXPECT_EQ(read_file(dir / "m/out.mdc"), OLD);
            left.push_back("out.mdc");
        }
        EXPECT_EQ(directory_names(dir / "m"), left);
        // Nor is any space still taken by a file without a name.
        EXPECT_EQ(free_blocks(dir / "m"), before);
    }
}

// An ext4 whose blocks are all taken, and whose directory is then filled
// with empty files until it has no room for one more name.
TEST(SmallFilesystem, FullExt4KeepsTheOldOutput)
{
    if (!is_root())
        GTEST_SKIP() << "needs root, to mount a loop device";
    TempDir dir;
    write_file(dir / "song.mdt", SMALL_SCORE);
    std::string image = dir / "ext4.img";
    {
        int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 2 << 20), 0);
        ::close(fd);
    }
    RunResult made = run_program(
        {"mkfs.ext4", "-q", "-F", "-m", "0", "-b", "1024", "-N", "4096", "-O", "^has_journal", image}, dir.path);
    if (made.status != 0)
        GTEST_SKIP() << "mkfs.ext4 failed (e2fsprogs missing?): " << made.err;
    Mounted ext4({"-o", "loop", image}, dir / "m");
    if (!ext4.ok)
        GTEST_SKIP() << "no loop device to mount an image on here";
    write_file(dir / "m/out.mdc", OLD);
    // Every block taken ...
    {
        int fd = ::open((dir / "m/fill").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        std::string block(1024, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
    }
    // ... then names until the directory cannot grow.
    int names = 0;
    for (;; ++names) {
        std::string name = dir / ("m/n" + std::to_string(names));
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0)
            break;
        ::close(fd);
    }
    ASSERT_EQ(errno, ENOSPC);
    std::vector<std::string> before = directory_names(dir / "m");
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        RunResult result = run_quv({"-o", "song.mdt", "m/out.mdc"}, dir.path);
        EXPECT_EQ(result.status, 8);
        EXPECT_EQ(result.err, WRITE_ERROR);
        EXPECT_EQ(read_file(dir / "m/out.mdc"), OLD);
        EXPECT_EQ(directory_names(dir / "m"), before);
    }
}

// chattr +i refuses new files even to root, and +a refuses removing or
// replacing a name; undone on every way out.
struct FileFlag {
    std::string path;
    std::string flag;
    bool ok;
    FileFlag(std::string where, std::string which) : path(std::move(where)), flag(std::move(which))
    {
        ok = run_program({"chattr", "+" + flag, path}, "/").status == 0;
    }
    ~FileFlag()
    {
        if (ok)
            (void)run_program({"chattr", "-" + flag, path}, "/");
    }
    FileFlag(const FileFlag&) = delete;
    FileFlag& operator=(const FileFlag&) = delete;
};

// An old output in a directory that is immutable, or append-only (where the
// new file could be made but not renamed over the old one, nor removed).
TEST(SmallFilesystem, ImmutableOrAppendOnlyDirectoryKeepsTheOldOutput)
{
    if (!is_root())
        GTEST_SKIP() << "needs root, to make a directory immutable or append-only";
    for (const char* flag : {"i", "a"}) {
        for (bool overwrite : {true, false}) {
            SCOPED_TRACE(std::string("+") + flag + (overwrite ? ", -o" : ", after 'y'"));
            TempDir dir;
            write_file(dir / "song.mdt", SMALL_SCORE);
            fs::create_directory(dir / "d");
            write_file(dir / "d/out.mdc", OLD);
            struct stat st {};
            ASSERT_EQ(::stat((dir / "d/out.mdc").c_str(), &st), 0);
            ino_t inode = st.st_ino;
            FileFlag frozen(dir / "d", flag);
            if (!frozen.ok)
                GTEST_SKIP() << "chattr is not supported by the temporary directory's file system";
            RunOptions options;
            options.stdin_bytes = overwrite ? "" : "y";
            std::vector<std::string> args{"song.mdt", "d/out.mdc"};
            if (overwrite)
                args.insert(args.begin(), "-o");
            RunResult result = run_quv_with(args, dir.path, options);
            EXPECT_EQ(result.status, 4);
            EXPECT_EQ(result.err, CANT_OPEN_OUT);
            EXPECT_EQ(read_file(dir / "d/out.mdc"), OLD);
            ASSERT_EQ(::stat((dir / "d/out.mdc").c_str(), &st), 0);
            EXPECT_EQ(st.st_ino, inode);
            EXPECT_EQ(directory_names(dir / "d"), std::vector<std::string>{"out.mdc"});
        }
    }
}

// A new output in an append-only directory needs no name but its own.
TEST(SmallFilesystem, NewOutputInAnAppendOnlyDirectory)
{
    if (!is_root())
        GTEST_SKIP() << "needs root, to make a directory append-only";
    TempDir dir;
    write_file(dir / "song.mdt", SMALL_SCORE);
    fs::create_directory(dir / "d");
    FileFlag append_only(dir / "d", "a");
    if (!append_only.ok)
        GTEST_SKIP() << "chattr is not supported by the temporary directory's file system";
    RunResult result = run_quv({"song.mdt", "d/out.mdc"}, dir.path);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(directory_names(dir / "d"), std::vector<std::string>{"out.mdc"});
}

}  // namespace
}  // namespace quv::test
