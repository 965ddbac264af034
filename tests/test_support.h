// Helpers for tests that drive the real quv binary or the converters in memory.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "app/conversion_frame.h"
#include "translate_fn.h"

namespace quv::test {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(std::string_view name) const { return path + "/" + std::string(name); }
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view bytes);
bool file_exists(const std::string& path);

struct RunResult {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

// The words that start a program built for the target: QUV_TEST_EMULATOR
// split on blanks when it is set (for instance "qemu-aarch64 -L /usr/aarch64-linux-gnu"),
// otherwise the cross build's emulator; none in a native build.
std::vector<std::string> emulator_command();

// The command that runs quv: QUV_TEST_COMMAND split on blanks when it is set
// (for instance "wine64 /path/quv.exe"), otherwise the binary just built,
// after emulator_command().
std::vector<std::string> quv_command();

// True when QUV_TEST_WINDOWS_BUILD is set: the quv under test is the Windows
// build (run through Wine), whose console streams end lines with CR LF, and
// cases that only hold on POSIX are to be skipped.
bool testing_windows_build();

// Runs quv with args in directory cwd, feeding it stdin_bytes on a pipe
// (standard input is closed at once when stdin_bytes is empty). For the
// Windows build each CR LF on standard output and error comes back as LF, so
// that one set of expectations serves both builds.
RunResult run_quv(const std::vector<std::string>& args, const std::string& cwd, std::string_view stdin_bytes = {});

// Runs any program (argv[0] looked up on PATH) the same way.
RunResult run_program(const std::vector<std::string>& argv, const std::string& cwd, std::string_view stdin_bytes = {});

// What a child gets besides its arguments, for fault injection.
struct RunOptions {
    std::string_view stdin_bytes;
    std::vector<std::string> env;   // "NAME=value", added to the environment
    long file_size_limit = -1;      // RLIMIT_FSIZE in bytes, SIGXFSZ at its default; -1: none
    long address_space_limit = -1;  // RLIMIT_AS in bytes; -1: none
    int umask = -1;                 // the child's umask; -1: the test's own
    // Run as nobody when root, so permissions apply. The binary is first
    // copied where nobody can reach it, as the build may lie in a private folder.
    bool drop_root = false;
    // Standard output or error is a pipe whose reading end is already
    // closed, as in `quv ... | true` once true has exited.
    bool stdout_reader_gone = false;
    bool stderr_reader_gone = false;
};

// The user id and group id that drop_root runs as.
inline constexpr unsigned NOBODY_ID = 65534;

// A short score and what quv makes of it, for the tests of where and how
// the output is written rather than of the conversion.
namespace short_score {
inline const std::string SIGNATURE = ";\x1a\r\n;#@QVCMDT01>\r\n";
inline const std::string SCORE = "C D E\n";
inline const std::string CONVERTED = SIGNATURE + "\xc0 \xc2 \xc4\n";
}  // namespace short_score

// A copy of the program at path in a directory anyone may enter, made once
// per test process and removed at its end.
std::string reachable_copy(const std::string& path);

// The command that runs quv, as words for sh -c, each quoted; with the
// binary copied where another user can reach it when for_other_user.
std::string quv_shell_command(bool for_other_user = false);

// Why quv cannot be run here with /proc taken away (a mount namespace of
// its own, /proc unmounted in it), or "" when it can: that needs root, the
// native binary, and a build whose runtime starts without /proc (a
// sanitizer's does not).
std::string why_not_without_proc();

// The names in a directory, sorted, without "." and "..".
std::vector<std::string> directory_names(const std::string& path);

// The hidden names in a directory (those that begin with a dot), sorted:
// what an interrupted run would leave.
std::vector<std::string> hidden_names(const std::string& path);

// In a forked child: runs argv (argv[0] looked up on PATH), or exits with 127.
[[noreturn]] void exec_or_exit(const std::vector<std::string>& argv);

// quv started in the background, standard input on a pipe the test holds
// and standard output on another, standard error on /dev/null. Killed and
// reaped at the end of its scope if it has not finished.
struct Background {
    int pid = -1;
    int to_stdin = -1;
    int from_stdout = -1;
    std::string shown;

    Background(const std::vector<std::string>& args, const std::string& cwd);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    // Reads standard output until it holds text; false after 10 s.
    bool wait_for(const std::string& text);
    void type(const std::string& keys) const;
    // The exit status, or 128 + the signal that ended it.
    int finish();
};

// Runs any program like run_program, with the options applied in the child before exec.
RunResult run_program_with(const std::vector<std::string>& argv, const std::string& cwd, const RunOptions& options);

// Runs quv like run_quv, with the options applied in the child before exec.
RunResult run_quv_with(const std::vector<std::string>& args, const std::string& cwd, const RunOptions& options);

// An access control list in the raw form of its extended attribute: a
// version, then (tag, permissions, id) entries.
std::string raw_acl(std::initializer_list<std::array<std::uint32_t, 3>> entries);

// The value of the extended attribute name of path, links not followed, or
// "(none)".
std::string attribute_of(const std::string& path, const char* name);

// Runs a translation loop over a byte string in memory, with the given block
// sizes for the reader and the writer.
std::string translate(TranslateFn translate_fn, std::string_view input, bool packed,
    std::size_t in_block = DEFAULT_BLOCK_SIZE, std::size_t out_block = DEFAULT_BLOCK_SIZE);

// The CPU levels this CPU runs, best first, as quv_cpu_levels lists them.
std::vector<std::string> cpu_levels();

// Bytes from a list of numbers, for writing MDC bodies in tests.
std::string bytes(std::initializer_list<int> values);

}  // namespace quv::test
