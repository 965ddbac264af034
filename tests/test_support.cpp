/*
 * Runs quv or another program as a child process and collects its exit status and output, and also
 * drives the converters over bytes in memory. The runs build a command from environment variables
 * or the built binary, then fork, set up pipes, directory and options in the child, and exec.
 * run_quv and run_quv_with end in run_program_with, which feeds input and drains output in one
 * loop; Background instead leaves the pipes open for a test to talk through. Starting a child
 * through either path leaves SIGPIPE ignored in the test process. One set of binary copies is
 * shared for the life of the process.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include "quv.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace quv::test {

TempDir::TempDir()
{
    // mkdtemp overwrites the six X's in place, so the pattern must be a writable string, and it
    // holds the real name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "quv-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

TempDir::~TempDir()
{
    // The error_code overloads report a failure here instead of throwing, which matters because an
    // exception leaving a destructor ends the process.
    std::error_code ignored;
    // Tests may leave read-only files or directories behind.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path, ignored);
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& path)
{
    std::error_code ignored;
    // symlink_status looks at the link itself, so a link whose target is missing still counts as
    // existing.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

namespace {

// Splits on white space only: quotes have no meaning, so a word cannot contain a blank. Empty text
// gives no words.
std::vector<std::string> words_of(const char* text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

}  // namespace

std::vector<std::string> emulator_command()
{
    // A variable that is set but empty means no emulator and does not fall back to the default.
    // quv_command differs: there an empty QUV_TEST_COMMAND counts as unset.
    const char* emulator = std::getenv("QUV_TEST_EMULATOR");
    return words_of(emulator != nullptr ? emulator : QUV_TEST_EMULATOR_DEFAULT);
}

std::vector<std::string> quv_command()
{
    const char* command = std::getenv("QUV_TEST_COMMAND");
    if (command != nullptr && *command != '\0')
        return words_of(command);
    std::vector<std::string> words = emulator_command();
    words.emplace_back(QUV_BINARY);
    return words;
}

bool testing_windows_build()
{
    const char* flag = std::getenv("QUV_TEST_WINDOWS_BUILD");
    return flag != nullptr && *flag != '\0';
}

namespace {

// Drops a CR only when an LF follows directly, so a stray CR stays visible to the test: "a\r\r\nb"
// becomes "a\r\nb".
std::string lf_line_ends(const std::string& text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            result += text[i];
    return result;
}

}  // namespace

RunResult run_quv(const std::vector<std::string>& args, const std::string& cwd, std::string_view stdin_bytes)
{
    std::vector<std::string> argv = quv_command();
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult result = run_program(argv, cwd, stdin_bytes);
    if (testing_windows_build()) {
        result.out = lf_line_ends(result.out);
        result.err = lf_line_ends(result.err);
    }
    return result;
}

namespace {

// In the child, after fork: false when an option could not be applied.
// In the child: makes fd the writing end of a pipe nobody reads.
bool to_pipe_without_reader(int fd)
{
    int ends[2];
    // The reading end is closed before fd is replaced, so the first write meets a pipe without a
    // reader. dup2 also drops the child's hold on the capture pipe that was at fd, so the parent
    // soon reads end of file there and gets no text from it.
    return ::pipe(ends) == 0 && ::close(ends[0]) == 0 && ::dup2(ends[1], fd) == fd && ::close(ends[1]) == 0;
}

bool apply_run_options(const RunOptions& options)
{
    if (options.stdout_reader_gone && !to_pipe_without_reader(STDOUT_FILENO))
        return false;
    if (options.stderr_reader_gone && !to_pipe_without_reader(STDERR_FILENO))
        return false;
    // putenv keeps the pointer rather than a copy. The strings belong to options, which stays
    // alive in the child until exec hands the environment over.
    for (const std::string& entry : options.env)
        if (::putenv(const_cast<char*>(entry.c_str())) != 0)
            return false;
    if (options.file_size_limit >= 0) {
        // An ignored signal would stay ignored across exec and hide whether
        // quv itself turns the limit into a write error.
        if (::signal(SIGXFSZ, SIG_DFL) == SIG_ERR)
            return false;
        auto limit = static_cast<rlim_t>(options.file_size_limit);
        // Soft and hard limit are set together, so an unprivileged child cannot raise its own
        // limit again.
        rlimit fsize{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &fsize) != 0)
            return false;
    }
    if (options.address_space_limit >= 0) {
        auto limit = static_cast<rlim_t>(options.address_space_limit);
        rlimit as{limit, limit};
        if (::setrlimit(RLIMIT_AS, &as) != 0)
            return false;
    }
    if (options.umask >= 0)
        ::umask(static_cast<mode_t>(options.umask));
    // Groups go first and the user id last, because after setuid the process may no longer change
    // its groups. Without root nothing is dropped, and the options still count as applied.
    if (options.drop_root && ::geteuid() == 0)
        return ::setgroups(0, nullptr) == 0 && ::setgid(NOBODY_ID) == 0 && ::setuid(NOBODY_ID) == 0;
    return true;
}

// Removes the directory when the test process exits normally. Forked children leave through exec
// or _exit, which run no destructors, so they cannot delete the copies under the parent.
struct ReachableCopies {
    std::string dir;
    std::vector<std::pair<std::string, std::string>> copies;  // original, copy
    ~ReachableCopies()
    {
        std::error_code ignored;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ignored);
    }
};

}  // namespace

std::string reachable_copy(const std::string& path)
{
    static ReachableCopies reachable;
    for (const auto& [original, copy] : reachable.copies)
        if (original == path)
            return copy;
    namespace fs = std::filesystem;
    if (reachable.dir.empty()) {
        std::string pattern = "/tmp/quv-bin-XXXXXX";
        // mkdtemp makes the directory with mode 0700; 0755 lets other users enter it and run the
        // copy.
        if (::mkdtemp(pattern.data()) == nullptr || ::chmod(pattern.c_str(), 0755) != 0)
            throw std::runtime_error("cannot make a directory for the binary");
        reachable.dir = pattern;
    }
    std::string copy = reachable.dir + "/" + fs::path(path).filename().string();
    fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    reachable.copies.emplace_back(path, copy);
    return copy;
}

std::string quv_shell_command(bool for_other_user)
{
    std::vector<std::string> argv = quv_command();
    // Only the binary just built is swapped for a copy; a command taken from QUV_TEST_COMMAND
    // normally ends in some other word and is left alone.
    if (for_other_user && ::geteuid() == 0 && argv.back() == QUV_BINARY)
        argv.back() = reachable_copy(argv.back());
    std::string command;
    for (const std::string& word : argv) {
        std::string quoted = "'";
        // A single quote cannot stand inside single quotes, so it closes them, adds an escaped
        // quote and opens them again: it's becomes 'it'\''s'.
        for (char c : word)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        command += (command.empty() ? "" : " ") + quoted + "'";
    }
    return command;
}

// Goes from cheap checks to real trials: first the conditions, then whether /proc can be unmounted
// at all, then whether quv itself starts without it. The order lets the returned reason name the
// first obstacle.
std::string why_not_without_proc()
{
    if (::geteuid() != 0 || testing_windows_build() || std::getenv("QUV_TEST_COMMAND") != nullptr ||
        !emulator_command().empty())
        return "needs root, to take /proc away from the native binary in a mount namespace";
    RunResult bare = run_program({"unshare", "-m", "sh", "-c", "umount -l /proc && test ! -e /proc/self"}, "/");
    if (bare.status != 0)
        return "unshare -m cannot take /proc away here";
    RunResult version = run_program(
        {"unshare", "-m", "sh", "-c", "umount -l /proc && exec " + quv_shell_command() + " --version"}, "/");
    // Text on standard error counts as a failure even with status 0, since it would upset tests
    // that compare that stream exactly.
    if (version.status != 0 || !version.err.empty())
        return "this build of quv cannot run cleanly without /proc (a sanitizer's runtime needs it)";
    return "";
}

std::vector<std::string> directory_names(const std::string& path)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    // The order is by byte value, so "B.mdc" comes before "a.mdc"; expected lists must follow it.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> hidden_names(const std::string& path)
{
    std::vector<std::string> hidden;
    for (const std::string& name : directory_names(path))
        if (name[0] == '.')
            hidden.push_back(name);
    return hidden;
}

// argv must not be empty, as its first word names the program. The pointers refer to the caller's
// strings, which exec only reads. _exit skips static destructors and the flushing of buffers
// inherited from the parent, which would otherwise happen twice.
void exec_or_exit(const std::vector<std::string>& argv)
{
    std::vector<char*> cargs;
    cargs.reserve(argv.size() + 1);
    for (const std::string& arg : argv)
        cargs.push_back(const_cast<char*>(arg.c_str()));
    cargs.push_back(nullptr);
    ::execvp(cargs[0], cargs.data());
    ::_exit(127);
}

// Unlike run_quv, this returns the output as written, with CR LF pairs left in place.
RunResult run_quv_with(const std::vector<std::string>& args, const std::string& cwd, const RunOptions& options)
{
    std::vector<std::string> argv = quv_command();
    // The emulator, if any, is a system program; the binary may sit in a
    // private clone that the other user cannot reach.
    if (options.drop_root && ::geteuid() == 0 && argv.back() == QUV_BINARY)
        argv.back() = reachable_copy(argv.back());
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program_with(argv, cwd, options);
}

RunResult run_program(const std::vector<std::string>& argv, const std::string& cwd, std::string_view stdin_bytes)
{
    RunOptions options;
    options.stdin_bytes = stdin_bytes;
    return run_program_with(argv, cwd, options);
}

// The child ends with 126 when its directory or options cannot be set and 127 when exec fails, so
// a test can usually tell a broken setup from quv's own status.
RunResult run_program_with(const std::vector<std::string>& argv, const std::string& cwd, const RunOptions& options)
{
    std::string_view stdin_bytes = options.stdin_bytes;
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0)
        throw std::runtime_error("pipe failed");

    // A child may exit before it reads all of its input: that must end the
    // feeding, not kill the test with SIGPIPE. The child gets the default back.
    (void)::signal(SIGPIPE, SIG_IGN);
    pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        (void)::signal(SIGPIPE, SIG_DFL);
        ::dup2(in_pipe[0], 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        // The originals must go once they are duplicated: a child that kept in_pipe[1] would
        // itself hold its standard input open and never see its end.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            ::close(fd);
        if (::chdir(cwd.c_str()) != 0 || !apply_run_options(options))
            ::_exit(126);
        exec_or_exit(argv);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);

    // Feed standard input and drain both outputs together, so that no pipe fills.
    RunResult result;
    std::size_t fed = 0;
    int to_child = in_pipe[1];
    // Non-empty input goes through a non-blocking descriptor: a blocking write larger than the
    // pipe's free space would stop the loop from draining output, and both processes could wait on
    // each other for ever.
    if (stdin_bytes.empty()) {
        ::close(to_child);
        to_child = -1;
    } else {
        ::fcntl(to_child, F_SETFL, O_NONBLOCK);
    }
    int from_out = out_pipe[0], from_err = err_pipe[0];
    // Runs until both outputs reach end of file, not until the child exits, so a descendant that
    // inherited them keeps the loop going.
    while (from_out >= 0 || from_err >= 0) {
        // poll skips negative descriptors, so a finished stream keeps its slot and the indexes
        // below stay fixed.
        pollfd fds[3] = {{from_out, POLLIN, 0}, {from_err, POLLIN, 0}, {to_child, POLLOUT, 0}};
        if (::poll(fds, 3, -1) < 0)
            continue;
        char chunk[4096];
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, including a hang-up without data; read then returns 0 and
            // the stream is closed.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
            if (got <= 0) {
                ::close(fds[i].fd);
                (i == 0 ? from_out : from_err) = -1;
            } else {
                (i == 0 ? result.out : result.err).append(chunk, static_cast<std::size_t>(got));
            }
        }
        if (to_child >= 0 && fds[2].revents != 0) {
            // Writes resume at fed: if 4 of 10 bytes go in, the next write offers 6 from offset 4.
            // An event without POLLOUT means the child has closed its input, and -1 then ends the
            // feeding.
            ssize_t put =
                (fds[2].revents & POLLOUT) ? ::write(to_child, stdin_bytes.data() + fed, stdin_bytes.size() - fed) : -1;
            if (put > 0)
                fed += static_cast<std::size_t>(put);
            if (put <= 0 || fed == stdin_bytes.size()) {
                ::close(to_child);
                to_child = -1;
            }
        }
    }
    // Must come before waitpid: a child that closed its outputs but still reads input would
    // otherwise never see the end of it.
    if (to_child >= 0)
        ::close(to_child);

    int wait_status = 0;
    ::waitpid(pid, &wait_status, 0);
    // A child killed by SIGKILL, signal 9, gives 137, as a shell would report it.
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return result;
}

struct MemorySource {
    std::string_view rest;
};

// Hands out at most cap bytes and moves the view past them. With 10 bytes left and cap 4, calls
// return 4, 4, 2 and then 0 for the end.
long read_memory(void* source, unsigned char* buf, std::size_t cap)
{
    auto* memory = static_cast<MemorySource*>(source);
    std::size_t n = std::min(cap, memory->rest.size());
    std::memcpy(buf, memory->rest.data(), n);
    memory->rest.remove_prefix(n);
    return static_cast<long>(n);
}

bool write_memory(void* sink, const unsigned char* buf, std::size_t len)
{
    static_cast<std::string*>(sink)->append(reinterpret_cast<const char*>(buf), len);
    return true;
}

std::string translate(TranslateFn translate_fn, std::string_view input, bool packed, std::size_t in_block,
    std::size_t out_block)
{
    // source and output are declared before the reader and writer that are given their addresses,
    // so they outlive both.
    MemorySource source{input};
    std::string output;
    Reader in(read_memory, &source, in_block);
    Writer out(write_memory, &output, out_block);
    translate_fn(in, out, packed);
    flush(out);
    return output;
}

std::vector<std::string> cpu_levels()
{
    std::vector<std::string> names;
    for (const char* const* level = quv_cpu_levels(); *level != nullptr; ++level)
        names.emplace_back(*level);
    return names;
}

std::string raw_acl(std::initializer_list<std::array<std::uint32_t, 3>> entries)
{
    std::string raw;
    // Writes the low byte first, whatever the host's byte order: put(0x1234, 2) appends 0x34,
    // 0x12. Each entry takes 8 bytes after the 4-byte version, so three entries make 28.
    auto put = [&raw](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            raw.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    put(2, 4);
    for (const auto& [tag, perm, id] : entries) {
        put(tag, 2);
        put(perm, 2);
        put(id, 4);
    }
    return raw;
}

std::string attribute_of(const std::string& path, const char* name)
{
    char value[4096];
    ssize_t len = ::lgetxattr(path.c_str(), name, value, sizeof value);
    // Any failure gives "(none)", including a value longer than the buffer; an attribute that
    // exists but is empty gives an empty string.
    return len < 0 ? std::string("(none)") : std::string(value, static_cast<std::size_t>(len));
}

std::string bytes(std::initializer_list<int> values)
{
    std::string result;
    for (int value : values)
        result.push_back(static_cast<char>(value));
    return result;
}

// Returns without waiting for the child. Its output stays in the pipe until wait_for reads it, so
// a child that writes more than the pipe holds blocks meanwhile.
Background::Background(const std::vector<std::string>& args, const std::string& cwd)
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

Background::~Background()
{
    // finish sets pid to -1, so a child already reaped is not signalled again through a number the
    // system may have given to another process.
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    ::close(to_stdin);
    ::close(from_stdout);
}

// shown keeps what earlier calls read, so text that has already appeared matches at once. The 10
// seconds start anew with each chunk received, and end of output also gives false.
bool Background::wait_for(const std::string& text)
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

void Background::type(const std::string& keys) const
{
    // ASSERT_EQ returns from this function only, so the caller carries on after a failed write,
    // with the failure recorded.
    ASSERT_EQ(::write(to_stdin, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

// Closing the input first lets a child that waits for keys see the end and stop. Nothing is read
// from standard output here and the wait has no time limit, so the remaining output must fit in
// the pipe.
int Background::finish()
{
    ::close(to_stdin);
    to_stdin = -1;
    int wait_status = 0;
    ::waitpid(pid, &wait_status, 0);
    pid = -1;
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

}  // namespace quv::test
