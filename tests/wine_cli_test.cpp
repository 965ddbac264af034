// The Windows build, quv.exe, run under Wine: drive letters and backslash
// paths, CR LF on the console, and the Windows platform layer's own file
// handling. scripts/test.d/50-wine.sh runs this with QUV_TEST_COMMAND naming
// Wine and quv.exe, QUV_TEST_WINDOWS_BUILD set, and WINEPREFIX.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cli_cases.h"
#include "cli_texts.h"
#include "test_support.h"

namespace {

using quv::test::file_exists;
using quv::test::quv_command;
using quv::test::read_file;
using quv::test::run_program;
using quv::test::run_quv;
using quv::test::TempDir;
using quv::test::write_file;

using quv::test::cli_data::SIGNATURE;
using namespace quv::test::texts;

// A DOS-era score: Shift-JIS comment, CR LF, sharps and flats across the
// octave edges (B+ and C-), a comment kept and one dropped when packed, Ctrl-Z.
const std::string SONG_MDT = "; \x82\xa0\r\nT120 O4C D+e-\r\n;#keep\r\n;drop\r\nB+C-R\x1a";
const std::string SONG_MDC = "; \x82\xa0\r\n" + SIGNATURE + "T120 \xb0 \xb3\xb3\r\n;#keep\r\n;drop\r\n\xc0\xabR";
const std::string SONG_PACKED = SIGNATURE + "T120\xb0\xb3\xb3;#keep\r\n\xc0\xabR";
const std::string SONG_BACK = "; \x82\xa0\r\nT120 O4C D+D+\r\n;#keep\r\n;drop\r\nO5CO3BR";

const std::string QUESTION = question("song.mdc");

// Names in args and on the console: "{Z}" is the run's directory as Wine
// names it (Z:\tmp\quv-test-...), "{C}" a fresh directory on Wine's drive C:.
// File names: "C/..." lies in the {C} directory, any other in the run's
// directory; a name ending in '/' is a directory.
struct FileAfter {
    std::string name;
    std::optional<std::string> bytes;  // nullopt: must not exist
};

struct WineCase {
    const char* why;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> before;
    std::string stdin_bytes;
    int status;
    std::string out;
    std::string err;
    std::vector<FileAfter> after;
};

const std::vector<WineCase> wine_cases = {
    {"no arguments", {}, {}, "", 1, USAGE, "", {}},
    {"unknown option letter", {"-x", "song.mdt"}, {}, "", 1, USAGE, "", {}},
    {"no extension and no -t or -c", {"song"}, {{"song", SONG_MDT}}, "", 3, "", UNKNOWN_TYPE,
        {{"song.mdc", std::nullopt}}},
    {"missing input", {"missing.mdt"}, {}, "", 2, "", CANT_OPEN_IN, {}},
    {"a directory as input", {"dir.mdt"}, {{"dir.mdt/", ""}}, "", 2, "", CANT_OPEN_IN, {{"dir.mdc", std::nullopt}}},

    {"MDT to MDC, exact bytes", {"song.mdt"}, {{"song.mdt", SONG_MDT}}, "", 0, progress("song.mdt", "song.mdc"), "",
        {{"song.mdc", SONG_MDC}, {"song.mdt", SONG_MDT}}},
    {"packed", {"-p", "song.mdt"}, {{"song.mdt", SONG_MDT}}, "", 0, progress("song.mdt", "song.mdc"), "",
        {{"song.mdc", SONG_PACKED}}},
    {"MDC back to MDT", {"song.mdc"}, {{"song.mdc", SONG_MDC}}, "", 0, progress("song.mdc", "song.mdt"), "",
        {{"song.mdt", SONG_BACK}}},
    {"last component after a backslash joins the output directory", {"-c", "sub\\SONG.X", "out\\"},
        {{"sub/SONG.X", SONG_MDC}, {"out/", ""}}, "", 0, progress("sub\\SONG.X", "out\\SONG.mdt", Format::MDC), "",
        {{"out/SONG.mdt", SONG_BACK}}},
    {"absolute names on Z:", {"{Z}\\song.mdt", "{Z}\\out\\"}, {{"song.mdt", SONG_MDT}, {"out/", ""}}, "", 0,
        progress("{Z}\\song.mdt", "{Z}\\out\\song.mdc"), "", {{"out/song.mdc", SONG_MDC}}},
    {"from one directory of C: to another", {"{C}\\M\\song.mdt", "{C}\\X\\"},
        {{"C/M/song.mdt", SONG_MDT}, {"C/X/", ""}}, "", 0, progress("{C}\\M\\song.mdt", "{C}\\X\\song.mdc"), "",
        {{"C/X/song.mdc", SONG_MDC}}},
    {"'/' and '\\' mixed", {"{C}/M/song.mdt", "{C}\\X/"}, {{"C/M/song.mdt", SONG_MDT}, {"C/X/", ""}}, "", 0,
        progress("{C}/M/song.mdt", "{C}\\X/song.mdc"), "", {{"C/X/song.mdc", SONG_MDC}}},
    // "C:" names the current directory of drive C, which cannot be written;
    // read as a directory prefix it would have given C:song.mdc instead.
    {"a bare drive is the output name itself", {"-o", "song.mdt", "C:"}, {{"song.mdt", SONG_MDT}}, "", 4, "",
        CANT_OPEN_OUT, {{"C/../song.mdc", std::nullopt}}},
    {"a drive prefix does not split the name", {"Z:song.mdt"}, {{"song.mdt", SONG_MDT}}, "", 0,
        progress("Z:song.mdt", "Z:song.mdc"), "", {{"song.mdc", SONG_MDC}}},
    {"the dots of '..' are no extension", {"-t", "song", "sub\\..\\out\\"},
        {{"song", SONG_MDT}, {"sub/", ""}, {"out/", ""}}, "", 0,
        progress("song", "sub\\..\\out\\song.mdc", Format::MDT), "", {{"out/song.mdc", SONG_MDC}}},
    // argv reaches quv.exe in the ANSI code page (1252 under a C.UTF-8
    // locale), and names are widened from it: the host file is the UTF-8 one.
    {"a name outside ASCII", {"caf\xc3\xa9.mdt"}, {{"caf\xc3\xa9.mdt", SONG_MDT}}, "", 0,
        progress("caf\xe9.mdt", "caf\xe9.mdc"), "", {{"caf\xc3\xa9.mdc", SONG_MDC}}},
    {"options end at the input name", {"song.mdt", "-o"}, {{"song.mdt", SONG_MDT}}, "", 0, progress("song.mdt", "-o"),
        "", {{"-o", SONG_MDC}}},

    {"same name ignoring case", {"SONG.MDT", "song.mdt"}, {{"song.mdt", SONG_MDT}}, "", 6, "", SAME_NAME,
        {{"song.mdt", SONG_MDT}}},
    // -c: an MDT input's output named .mdt is refused before the input is opened.
    {"same file through an absolute name", {"-c", "song.mdt", "{Z}\\song.mdt"}, {{"song.mdt", SONG_MDT}}, "", 6, "",
        SAME_NAME, {{"song.mdt", SONG_MDT}}},
    // Wine's file system, like Windows', finds names whatever their case.
    {"same file through another case", {"-c", "song.mdt", ".\\Song.mdt"}, {{"song.mdt", SONG_MDT}}, "", 6, "",
        SAME_NAME, {{"song.mdt", SONG_MDT}}},

    {"declined after an ignored key", {"song.mdt"}, {{"song.mdt", SONG_MDT}, {"song.mdc", "old"}}, "xn", 0, QUESTION,
        "", {{"song.mdc", "old"}}},
    {"accepted after ignored keys, Ctrl-C among them", {"song.mdt"}, {{"song.mdt", SONG_MDT}, {"song.mdc", "old"}},
        "x\x03Y", 0, QUESTION + progress("song.mdt", "song.mdc"), "", {{"song.mdc", SONG_MDC}}},
    {"standard input ends before an answer", {"song.mdt"}, {{"song.mdt", SONG_MDT}, {"song.mdc", "old"}}, "", 5,
        QUESTION, USER_ABORT, {{"song.mdc", "old"}}},
    {"-o replaces without asking", {"-o", "song.mdt"}, {{"song.mdt", SONG_MDT}, {"song.mdc", "old"}}, "", 0,
        progress("song.mdt", "song.mdc"), "", {{"song.mdc", SONG_MDC}}},
    {"an existing output found under another case", {"song.mdt"}, {{"song.mdt", SONG_MDT}, {"SONG.MDC", "old"}}, "n", 0,
        QUESTION, "", {{"SONG.MDC", "old"}}},
    // An existing directory is an output directory, joined with a backslash.
    {"output names a directory", {"song.mdt", "outdir"}, {{"song.mdt", SONG_MDT}, {"outdir/", ""}}, "", 0,
        progress("song.mdt", "outdir\\song.mdc"), "", {{"outdir/song.mdc", SONG_MDC}}},
    {"a directory on C: named without a separator", {"song.mdt", "{C}\\X"}, {{"song.mdt", SONG_MDT}, {"C/X/", ""}}, "",
        0, progress("song.mdt", "{C}\\X\\song.mdc"), "", {{"C/X/song.mdc", SONG_MDC}}},
    {"the input's extension after a backslash", {"-o", "song.mdt", "sub.mdc\\OLD.MDT"},
        {{"song.mdt", SONG_MDT}, {"sub.mdc/", ""}, {"sub.mdc/OLD.MDT", "old"}}, "", 4, "", CANT_OPEN_OUT,
        {{"sub.mdc/OLD.MDT", "old"}}},
    {"output in a missing directory", {"song.mdt", "nowhere\\x.mdc"}, {{"song.mdt", SONG_MDT}}, "", 4, "",
        CANT_OPEN_OUT, {}},
    {"empty output argument", {"song.mdt", ""}, {{"song.mdt", SONG_MDT}}, "", 4, "", CANT_OPEN_OUT, {}},
};

std::string replace_all(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The name Wine gives a host path: drive Z: is the host's root.
std::string wine_name(const std::string& host_path) { return "Z:" + replace_all(host_path, "/", "\\"); }

const char* wine_prefix()
{
    const char* prefix = std::getenv("WINEPREFIX");
    return prefix != nullptr && *prefix != '\0' ? prefix : nullptr;
}

// A fresh directory on Wine's drive C:, removed with its contents.
struct DriveCDir {
    std::string path;  // on the host
    std::string name;  // as Wine names it
    DriveCDir()
    {
        std::string pattern = std::string(wine_prefix()) + "/drive_c/quv-test-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp on drive_c failed");
        path = pattern;
        name = "C:\\" + std::filesystem::path(path).filename().string();
    }
    ~DriveCDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    DriveCDir(const DriveCDir&) = delete;
    DriveCDir& operator=(const DriveCDir&) = delete;
};

class Wine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("QUV_TEST_COMMAND"), nullptr)
            << "these tests run quv.exe under Wine: use scripts/test.d/50-wine.sh";
        ASSERT_TRUE(quv::test::testing_windows_build());
        ASSERT_NE(wine_prefix(), nullptr);
    }
};

class WineTable : public Wine, public ::testing::WithParamInterface<WineCase> {};

TEST_P(WineTable, Runs)
{
    const WineCase& c = GetParam();
    TempDir dir;
    DriveCDir drive_c;
    auto host = [&](const std::string& name) {
        return name.rfind("C/", 0) == 0 ? drive_c.path + "/" + name.substr(2) : dir / name;
    };
    auto expand = [&](const std::string& text) {
        return replace_all(replace_all(text, "{Z}", wine_name(dir.path)), "{C}", drive_c.name);
    };

    for (const auto& [name, content] : c.before) {
        if (name.back() == '/')
            std::filesystem::create_directories(host(name));
        else {
            std::filesystem::create_directories(std::filesystem::path(host(name)).parent_path());
            write_file(host(name), content);
        }
    }
    std::vector<std::string> args;
    for (const std::string& arg : c.args)
        args.push_back(expand(arg));

    quv::test::RunResult run = run_quv(args, dir.path, c.stdin_bytes);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, expand(c.out));
    EXPECT_EQ(run.err, expand(c.err));
    for (const FileAfter& file : c.after) {
        if (!file.bytes) {
            EXPECT_FALSE(file_exists(host(file.name))) << file.name;
            std::error_code ignored;
            std::filesystem::remove(host(file.name), ignored);
        } else {
            EXPECT_EQ(read_file(host(file.name)), *file.bytes) << file.name;
        }
    }
}

void PrintTo(const WineCase& c, std::ostream* os) { *os << c.why; }

// Test names from the case's line of why: "a bare drive" -> a_bare_drive.
std::string case_name(const ::testing::TestParamInfo<WineCase>& param)
{
    std::string name = param.param.why;
    auto not_alnum = [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); };
    std::replace_if(name.begin(), name.end(), not_alnum, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, WineTable, ::testing::ValuesIn(wine_cases), case_name);

// The table above compares console text with LF line ends; here the raw
// bytes show that the text-mode console really writes CR LF.
TEST_F(Wine, ConsoleLinesEndWithCrLf)
{
    TempDir dir;
    write_file(dir / "song.mdt", SONG_MDT);
    std::vector<std::string> command = quv_command();

    quv::test::RunResult usage = run_program(command, dir.path);
    EXPECT_EQ(usage.out, crlf(USAGE));

    std::vector<std::string> convert = command;
    convert.push_back("song.mdt");
    quv::test::RunResult converted = run_program(convert, dir.path);
    EXPECT_EQ(converted.out, crlf(progress("song.mdt", "song.mdc")));
    EXPECT_EQ(read_file(dir / "song.mdc"), SONG_MDC) << "the file itself is binary";

    convert.back() = "missing.mdt";
    EXPECT_EQ(run_program(convert, dir.path).err, crlf(CANT_OPEN_IN));
}

TEST_F(Wine, SameFileThroughAHardLink)
{
    TempDir dir;
    write_file(dir / "song.mdt", SONG_MDT);
    ASSERT_EQ(::link((dir / "song.mdt").c_str(), (dir / "link.mdc").c_str()), 0);
    quv::test::RunResult run = run_quv({"-o", "song.mdt", "link.mdc"}, dir.path);
    EXPECT_EQ(run.status, 6);
    EXPECT_EQ(run.err, SAME_NAME);
    EXPECT_EQ(read_file(dir / "link.mdc"), SONG_MDT);
}

timespec modified(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mtim;
}

TEST_F(Wine, KeepTimeCopiesTheLastWriteTime)
{
    TempDir dir;
    write_file(dir / "song.mdt", SONG_MDT);
    // Windows keeps times in 100 ns ticks: this one survives exactly.
    const timespec stamp{981173106, 123456700};
    const timespec times[2] = {{0, UTIME_OMIT}, stamp};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "song.mdt").c_str(), times, 0), 0);

    quv::test::RunResult kept = run_quv({"-k", "song.mdt", "kept.mdc"}, dir.path);
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(kept.err, "");
    timespec got = modified(dir / "kept.mdc");
    EXPECT_EQ(got.tv_sec, stamp.tv_sec);
    EXPECT_EQ(got.tv_nsec, stamp.tv_nsec);

    quv::test::RunResult fresh = run_quv({"song.mdt", "fresh.mdc"}, dir.path);
    EXPECT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_GT(modified(dir / "fresh.mdc").tv_sec, stamp.tv_sec + 3600) << "without -k";
}

// A score large enough that the output takes many 64 KiB blocks.
std::string big_score()
{
    std::string score;
    while (score.size() < std::size_t{600} * 1024)
        score += SONG_MDT.substr(0, SONG_MDT.size() - 1);
    return score;
}

// The new output is written beside the old one under a name of its own: a
// failure removes it and leaves an old output whole.
TEST_F(Wine, WriteFailureLeavesNoFileAndTheOldOutputWhole)
{
    for (bool old_output : {false, true}) {
        SCOPED_TRACE(old_output ? "replacing an output" : "a new output");
        TempDir dir;
        write_file(dir / "big.mdt", big_score());
        if (old_output)
            write_file(dir / "big.mdc", "old");
        // A real limit on file size (ulimit -f, in blocks of 512 bytes), with
        // SIGXFSZ ignored so that the write fails instead of killing Wine.
        std::vector<std::string> argv = {"sh", "-c", "ulimit -f 256; trap '' XFSZ; exec \"$@\"", "sh"};
        for (const std::string& word : quv_command())
            argv.push_back(word);
        argv.insert(argv.end(), {"-o", "big.mdt", "big.mdc"});
        quv::test::RunResult run = run_program(argv, dir.path);
        EXPECT_EQ(run.status, 8);
        EXPECT_EQ(run.out, crlf(started("big.mdt")));
        EXPECT_EQ(run.err, crlf(WRITE_ERROR));
        std::vector<std::string> left{"big.mdt"};
        if (old_output) {
            EXPECT_EQ(read_file(dir / "big.mdc"), "old");
            left.insert(left.begin(), "big.mdc");
        }
        EXPECT_EQ(quv::test::directory_names(dir.path), left);
    }
}

// Consent is for a file: an output that appears while quv.exe converts (the
// input comes through a FIFO, so it is known to be in the middle) is asked
// about when the new file is to take the name.
TEST_F(Wine, OutputThatAppearsDuringTheRunIsAskedAbout)
{
    struct Case {
        const char* why;
        std::string answer;
        int status;
        bool replaced;
    };
    const Case cases[] = {
        {"declined", "n", 0, false},
        {"accepted", "y", 0, true},
        {"no answer", "", 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        ASSERT_EQ(::mkfifo((dir / "song.mdt").c_str(), 0600), 0);
        write_file(dir / "answer", c.answer);
        std::vector<std::string> argv = {"sh", "-c", "exec \"$@\" <answer >out.txt 2>err.txt", "sh"};
        for (const std::string& word : quv_command())
            argv.push_back(word);
        argv.insert(argv.end(), {"song.mdt", "song.mdc"});
        pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(dir.path.c_str()) != 0)
                ::_exit(126);
            quv::test::exec_or_exit(argv);
        }
        (void)::signal(SIGPIPE, SIG_IGN);
        int feed = ::open((dir / "song.mdt").c_str(), O_WRONLY);
        ASSERT_GE(feed, 0);
        const std::string half = SONG_MDT.substr(0, SONG_MDT.size() / 2);
        // quv.exe opens the input once to compare it with the output before
        // it opens it to read: between the two the FIFO has no reader, and a
        // write then fails with EPIPE, writing nothing. Try again.
        ssize_t fed = ::write(feed, half.data(), half.size());
        for (int waited_ms = 0; fed < 0 && errno == EPIPE && waited_ms < 20000; waited_ms += 10) {
            ::usleep(10000);
            fed = ::write(feed, half.data(), half.size());
        }
        ASSERT_EQ(fed, static_cast<ssize_t>(half.size())) << std::strerror(errno);
        // The new file, under its hidden name: quv.exe has looked at the output.
        bool hidden = false;
        for (int waited_ms = 0; !hidden && waited_ms < 20000; waited_ms += 10) {
            for (const std::string& name : quv::test::directory_names(dir.path))
                hidden = hidden || name.rfind(".song.mdc.", 0) == 0;
            ::usleep(10000);
        }
        EXPECT_TRUE(hidden);
        write_file(dir / "song.mdc", "PRECIOUS");
        const std::string rest = SONG_MDT.substr(half.size());
        ASSERT_EQ(::write(feed, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
        ::close(feed);
        int wait_status = 0;
        ::waitpid(pid, &wait_status, 0);
        EXPECT_TRUE(WIFEXITED(wait_status));
        EXPECT_EQ(WEXITSTATUS(wait_status), c.status) << read_file(dir / "err.txt");
        const std::string cut = crlf(started("song.mdt"));
        EXPECT_EQ(read_file(dir / "out.txt").substr(0, cut.size()), cut);
        EXPECT_NE(read_file(dir / "out.txt").find(asking("song.mdc")), std::string::npos);
        EXPECT_EQ(read_file(dir / "song.mdc"), c.replaced ? SONG_MDC : "PRECIOUS");
        EXPECT_EQ(quv::test::directory_names(dir.path),
            (std::vector<std::string>{"answer", "err.txt", "out.txt", "song.mdc", "song.mdt"}));
    }
}

// A directory that refuses new files even to root (chattr +i): the old
// output is never written in place.
TEST_F(Wine, DirectoryThatRefusesNewFilesKeepsTheOldOutput)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to make a directory immutable";
    TempDir dir;
    write_file(dir / "song.mdt", SONG_MDT);
    std::filesystem::create_directory(dir / "d");
    write_file(dir / "d/song.mdc", "old");
    if (run_program({"chattr", "+i", dir / "d"}, "/").status != 0)
        GTEST_SKIP() << "chattr +i is not supported by the temporary directory's file system";
    quv::test::RunResult run = run_quv({"-o", "song.mdt", "d/song.mdc"}, dir.path);
    (void)run_program({"chattr", "-i", dir / "d"}, "/");
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.err, CANT_OPEN_OUT);
    EXPECT_EQ(read_file(dir / "d/song.mdc"), "old");
    EXPECT_EQ(quv::test::directory_names(dir / "d"), std::vector<std::string>{"song.mdc"});
}

// A link as the output stays a link; the file it leads to is replaced.
TEST_F(Wine, LinkedOutputStaysALink)
{
    TempDir dir;
    write_file(dir / "song.mdt", SONG_MDT);
    std::filesystem::create_directory(dir / "sub");
    write_file(dir / "sub/real.mdc", "old");
    ASSERT_EQ(::symlink("sub/real.mdc", (dir / "link.mdc").c_str()), 0);
    quv::test::RunResult run = run_quv({"-o", "song.mdt", "link.mdc"}, dir.path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.mdc"));
    EXPECT_EQ(read_file(dir / "sub/real.mdc"), SONG_MDC);
    EXPECT_EQ(quv::test::directory_names(dir / "sub"), std::vector<std::string>{"real.mdc"});
}

// A read-only file is not replaced, though its directory would allow it.
TEST_F(Wine, ReadOnlyOutputIsStatusFourAndKept)
{
    TempDir dir;
    write_file(dir / "song.mdt", SONG_MDT);
    write_file(dir / "song.mdc", "old");
    ASSERT_EQ(::chmod((dir / "song.mdc").c_str(), 0444), 0);
    quv::test::RunResult run = run_quv({"-o", "song.mdt"}, dir.path);
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.err, CANT_OPEN_OUT);
    EXPECT_EQ(read_file(dir / "song.mdc"), "old");
}

// Wine itself refuses to delete a name that leads to a device, so this shows
// status 8 on a device, not which outputs quv.exe chooses to delete.
TEST_F(Wine, WriteFailureOnAFullDevice)
{
    TempDir dir;
    write_file(dir / "big.mdt", big_score());
    ASSERT_EQ(::symlink("/dev/full", (dir / "full.mdc").c_str()), 0);
    quv::test::RunResult run = run_quv({"-o", "big.mdt", "full.mdc"}, dir.path);
    EXPECT_EQ(run.status, 8);
    EXPECT_EQ(run.out, started("big.mdt"));
    EXPECT_EQ(run.err, WRITE_ERROR);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "full.mdc"));
}

// quv.exe and the POSIX build share every converter line: their files must
// agree byte for byte, whatever the input.
TEST_F(Wine, SameBytesAsThePosixBuild)
{
    std::string every_byte;
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b)
            every_byte += static_cast<char>((b * 7 + round * 31) & 0xFF);
    const std::vector<std::pair<std::string, std::string>> inputs = {
        {"menuet.mdt", read_file(QUV_SOURCE_DIR "/examples/menuet.mdt")},
        {"song.mdt", SONG_MDT},
        {"every.mdt", every_byte},
        {"every.mdc", every_byte},
        {"song.mdc", SONG_MDC},
    };
    for (const auto& [name, content] : inputs) {
        for (const char* packed : {"-o", "-op"}) {
            SCOPED_TRACE(name + " " + packed);
            TempDir dir;
            write_file(dir / name, content);
            ASSERT_EQ(run_program({QUV_NATIVE_BINARY, packed, name, "native"}, dir.path).status, 0);
            quv::test::RunResult run = run_quv({packed, name, "windows"}, dir.path);
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(read_file(dir / "windows"), read_file(dir / "native"));
            EXPECT_FALSE(read_file(dir / "windows").empty());
        }
    }
}

// Runs quv.exe on a pseudo-terminal, so that Wine gives it a console, and
// types keys at its overwrite question. Returns the exit status and what the
// console showed.
std::pair<int, std::string> answer_once_on_console(const std::string& cwd, const std::string& keys)
{
    std::vector<std::string> argv = quv_command();
    argv.insert(argv.end(), {"song.mdt", "song.mdc"});
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        quv::test::exec_or_exit(argv);
    }

    std::string screen;
    bool keys_sent = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd fd{master, POLLIN, 0};
        if (::poll(&fd, 1, 100) > 0) {
            char chunk[4096];
            ssize_t got = ::read(master, chunk, sizeof chunk);
            if (got <= 0)
                break;  // the console has closed
            screen.append(chunk, static_cast<std::size_t>(got));
        }
        if (!keys_sent && screen.find(YES_NO) != std::string::npos) {
            // The question shows just before the console mode is set.
            ::usleep(500 * 1000);
            for (char key : keys) {
                if (::write(master, &key, 1) != 1)
                    throw std::runtime_error("cannot type on the terminal");
                ::usleep(100 * 1000);
            }
            keys_sent = true;
        }
    }
    if (std::chrono::steady_clock::now() >= deadline)
        ::kill(pid, SIGKILL);
    int wait_status = 0;
    ::waitpid(pid, &wait_status, 0);
    ::close(master);
    return {WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status), screen};
}

// Wine on a fresh pseudo-terminal now and then ends at once without showing
// anything, before quv.exe runs at all; only that case is tried again.
std::pair<int, std::string> answer_on_console(const std::string& cwd, const std::string& keys)
{
    std::pair<int, std::string> run = answer_once_on_console(cwd, keys);
    for (int attempt = 1; attempt < 3 && run.second.empty(); ++attempt)
        run = answer_once_on_console(cwd, keys);
    return run;
}

TEST_F(Wine, ConsoleKeysWithoutEchoAndCtrlCIgnored)
{
    TempDir dir;
    write_file(dir / "song.mdt", SONG_MDT);
    write_file(dir / "song.mdc", "old");
    auto [status, screen] = answer_on_console(dir.path, "q\x03xY");
    EXPECT_EQ(status, 0);
    ASSERT_NE(screen.find(YES_NO), std::string::npos) << "status " << status << ": " << screen;
    std::string after_question = screen.substr(screen.find(YES_NO));
    EXPECT_NE(after_question.find(tag(Format::MDC)), std::string::npos) << screen;
    EXPECT_EQ(after_question.find_first_of("qxY"), std::string::npos) << "keys echoed: " << screen;
    EXPECT_EQ(read_file(dir / "song.mdc"), SONG_MDC);

    write_file(dir / "song.mdc", "old");
    auto [declined, declined_screen] = answer_on_console(dir.path, "\x03n");
    EXPECT_EQ(declined, 0);
    EXPECT_EQ(declined_screen.find(tag(Format::MDC)), std::string::npos) << declined_screen;
    EXPECT_EQ(read_file(dir / "song.mdc"), "old");
}

// No shell expands wildcards on Windows: quv.exe expands its input
// operands itself. A pattern that matches nothing, or that was
// quoted, stays as typed; the output operand is never expanded.
TEST_F(Wine, WildcardsInInputOperands)
{
    struct Case {
        const char* why;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
        std::vector<std::pair<std::string, std::string>> made;  // in out/, sorted
    };
    auto line = [](const std::string& in, const std::string& out) { return progress(in, "out\\" + out); };
    const Case cases[] = {
        {"every match, sorted ignoring case", {"-o", "*.mdt", "out\\"}, 0,
            line("a.mdt", "a.mdc") + line("B.MDT", "B.mdc") + line("c.mdt", "c.mdc") + line("my a.mdt", "my a.mdc"), "",
            {{"B.mdc", SONG_MDC}, {"a.mdc", SONG_MDC}, {"c.mdc", SONG_MDC}, {"my a.mdc", SONG_MDC}}},
        {"a directory part as typed", {"-o", "sub\\*.mdt", "sub/*.mdc", "out\\"}, 0,
            line("sub\\d.mdt", "d.mdc") + progress("sub/e.mdc", "out\\e.mdt"), "",
            {{"d.mdc", SONG_MDC}, {"e.mdt", SONG_BACK}}},
        {"one match and an output directory", {"-o", "B*", "out"}, 0, line("B.MDT", "B.mdc"), "",
            {{"B.mdc", SONG_MDC}}},
        {"no match stays as typed", {"-o", "a.mdt", "none*.mdt", "out\\"}, 2, line("a.mdt", "a.mdc"),
            message("none*.mdt", words::CANT_OPEN_IN), {{"a.mdc", SONG_MDC}}},
        // Wine quotes an argument with a blank when it builds the command line.
        {"a quoted pattern stays as typed", {"-o", "my *.mdt", "a.mdt", "out\\"}, 2, line("a.mdt", "a.mdc"),
            message("my *.mdt", words::CANT_OPEN_IN), {{"a.mdc", SONG_MDC}}},
        // As after a shell's glob: three names, the last no directory.
        {"one operand matching three names", {"-o", "?.mdt"}, 1, USAGE, "", {}},
        {"the output operand is not expanded", {"-o", "a.mdt", "o*"}, 4, "", CANT_OPEN_OUT, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        std::filesystem::create_directories(dir / "sub");
        std::filesystem::create_directory(dir / "out");
        for (const char* name : {"a.mdt", "B.MDT", "c.mdt", "my a.mdt", "sub/d.mdt"})
            write_file(dir / name, SONG_MDT);
        write_file(dir / "sub/e.mdc", SONG_MDC);
        quv::test::RunResult run = run_quv(c.args, dir.path);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        std::vector<std::string> names;
        for (const auto& [name, bytes] : c.made) {
            names.push_back(name);
            EXPECT_EQ(read_file(dir / ("out/" + name)), bytes) << name;
        }
        EXPECT_EQ(quv::test::directory_names(dir / "out"), names);
    }
}

// Typed at cmd.exe, as a user does: quotes keep a pattern as typed.
TEST_F(Wine, QuotedPatternFromCmdStaysAsTyped)
{
    TempDir dir;
    write_file(dir / "a.mdt", SONG_MDT);
    write_file(dir / "b.mdt", SONG_MDT);
    std::filesystem::create_directory(dir / "out");
    std::vector<std::string> command = quv_command();
    const std::string exe = wine_name(command.back());
    write_file(dir / "run.bat", "@" + exe + " -o \"*.mdt\" b.mdt out\\\r\n@" + exe + " -o *.mdt out\\\r\n");
    command.back() = "cmd.exe";
    command.insert(command.end(), {"/c", "run.bat"});
    quv::test::RunResult run = run_program(command, dir.path);
    EXPECT_EQ(run.out,
        crlf(progress("b.mdt", "out\\b.mdc") + progress("a.mdt", "out\\a.mdc") + progress("b.mdt", "out\\b.mdc")));
    EXPECT_EQ(run.err, crlf(message("*.mdt", words::CANT_OPEN_IN)));
}

// The shared table of command-line cases (tests/cli_cases.h) runs under Wine
// too: scripts/test.d/50-wine.sh runs quv_cli_tests with QUV_TEST_COMMAND and
// QUV_TEST_WINDOWS_BUILD set.

}  // namespace
