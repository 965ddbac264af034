// Several inputs into one directory, through the real binary: what a table
// of runs (tests/batch_cases.h) cannot lay out beforehand, a FIFO being
// fed, a file only another user cannot read, a full file system, and many
// inputs in one run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "batch_cases.h"
#include "test_support.h"

namespace quv::test {

namespace {

namespace fs = std::filesystem;
using namespace batch_data;

// A FIFO among the inputs is read as it comes, in its turn.
TEST(BatchInputs, FifoAmongFiles)
{
    if (testing_windows_build())
        GTEST_SKIP() << "a FIFO made on the host";
    TempDir root;
    write_file(root / "a.mdt", MDT_SCORE);
    write_file(root / "c.mdt", MDT_SCORE);
    fs::create_directory(root / "out");
    ASSERT_EQ(::mkfifo((root / "fifo.mdt").c_str(), 0600), 0);
    // The writer waits for quv to open the FIFO; it gives up after 20 s.
    std::thread writer([&root] {
        int fd = -1;
        for (int waited_ms = 0; fd < 0 && waited_ms < 20000; waited_ms += 5) {
            fd = ::open((root / "fifo.mdt").c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (fd < 0)
            return;
        ::fcntl(fd, F_SETFL, 0);
        (void)!::write(fd, OTHER_MDT.data(), OTHER_MDT.size());
        ::close(fd);
    });
    RunResult result = run_quv({"a.mdt", "fifo.mdt", "c.mdt", "out/"}, root.path);
    writer.join();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
        progress("a.mdt", "out/a.mdc") + progress("fifo.mdt", "out/fifo.mdc") + progress("c.mdt", "out/c.mdc"));
    EXPECT_EQ(read_file(root / "out/a.mdc"), MDC_SCORE);
    EXPECT_EQ(read_file(root / "out/fifo.mdc"), OTHER_MDC);
    EXPECT_EQ(read_file(root / "out/c.mdc"), MDC_SCORE);
}

// An input that cannot be read, by permission: run as nobody when root.
TEST(BatchInputs, UnreadableInputFailsAlone)
{
    if (testing_windows_build())
        GTEST_SKIP() << "permission bits of the host";
    TempDir root;
    ::chmod(root.path.c_str(), 0777);
    write_file(root / "a.mdt", MDT_SCORE);
    write_file(root / "secret.mdt", MDT_SCORE);
    write_file(root / "c.mdt", OTHER_MDT);
    ::chmod((root / "a.mdt").c_str(), 0644);
    ::chmod((root / "c.mdt").c_str(), 0644);
    ASSERT_EQ(::chmod((root / "secret.mdt").c_str(), 0), 0);
    fs::create_directory(root / "out");
    ::chmod((root / "out").c_str(), 0777);
    RunOptions options;
    options.drop_root = true;
    RunResult result = run_quv_with({"a.mdt", "secret.mdt", "c.mdt", "out/"}, root.path, options);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, progress("a.mdt", "out/a.mdc") + progress("c.mdt", "out/c.mdc"));
    EXPECT_EQ(result.err, message("secret.mdt", words::CANT_OPEN_IN));
    EXPECT_EQ(directory_names(root / "out"), (std::vector<std::string>{"a.mdc", "c.mdc"}));
}

// A full output directory: every input fails with 8, named, and none is left.
TEST(BatchInputs, FullOutputDirectory)
{
    if (testing_windows_build() || ::geteuid() != 0)
        GTEST_SKIP() << "needs root, to mount a small tmpfs";
    TempDir root;
    write_file(root / "a.mdt", MDT_SCORE);
    write_file(root / "b.mdt", OTHER_MDT);
    fs::create_directory(root / "full");
    // One inode, the root directory's: no file can be made.
    if (run_program({"mount", "-t", "tmpfs", "-o", "size=64k,nr_inodes=1", "tmpfs", root / "full"}, "/").status != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    RunResult result = run_quv({"-o", "a.mdt", "b.mdt", "full/"}, root.path);
    std::vector<std::string> left = directory_names(root / "full");
    (void)run_program({"umount", root / "full"}, "/");
    EXPECT_EQ(result.status, 8);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, message("a.mdt", words::WRITE_ERROR) + message("b.mdt", words::WRITE_ERROR));
    EXPECT_TRUE(left.empty());
}

// Many inputs in one run: every one converted, the exit status 0.
TEST(BatchInputs, ManyInputs)
{
    TempDir root;
    fs::create_directory(root / "in");
    fs::create_directory(root / "out");
    std::vector<std::string> args = {"-o"};
    for (int i = 0; i < 2000; ++i) {
        std::string name = "in/s" + std::to_string(i) + ".mdt";
        write_file(root / name, MDT_SCORE);
        args.push_back(name);
    }
    args.push_back("out/");
    RunResult result = run_quv(args, root.path);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 2000);
    EXPECT_EQ(directory_names(root / "out").size(), 2000u);
    EXPECT_EQ(read_file(root / "out/s1999.mdc"), MDC_SCORE);
}

}  // namespace

}  // namespace quv::test
