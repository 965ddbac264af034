// The overwrite question and the progress line on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include "cli_texts.h"
#include "test_support.h"

namespace quv::test {
namespace {

using namespace texts;

// Only a guard against a hang: a passing run never comes near it.
constexpr int WATCHDOG_MS = 10000;

const std::string SCORE = "C\n";
const std::string CONVERTED = ";\x1a\r\n;#@QVCMDT01>\r\n\xc0\n";
const std::string OLD = "old bytes\n";
// The terminal turns each line feed into CR LF on the way out.
const std::string QUESTION = asking("song.mdc");
const std::string PROGRESS = crlf(progress("song.mdt", "song.mdc"));

// Files to put in place of the terminal as quv's stdout or stderr.
struct Redirects {
    std::string stdout_path;
    std::string stderr_path;
};

// In the child: opens path (created, emptied) as descriptor fd.
bool redirect(int fd, const std::string& path)
{
    if (path.empty())
        return true;
    int opened = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    return opened >= 0 && ::dup2(opened, fd) == fd && ::close(opened) == 0;
}

// Any program's words, to run on the terminal instead of quv.
struct Command {
    std::vector<std::string> argv;
};

std::vector<std::string> quv_with(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = quv_command();
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// quv running with a pseudo-terminal as its controlling terminal, stdin,
// stdout and stderr (unless redirected). The test keeps the terminal side
// open too, to read its mode and its pending input after the run.
struct PtyRun {
    int master = -1;
    int terminal = -1;
    pid_t pid = -1;
    termios initial_mode{};  // taken before quv starts and can change it
    std::string shown;       // everything quv has written so far

    PtyRun(const std::vector<std::string>& args, const std::string& cwd, const Redirects& redirects = {})
        : PtyRun(Command{quv_with(args)}, cwd, redirects)
    {
    }

    PtyRun(const Command& command, const std::string& cwd, const Redirects& redirects = {})
    {
        if (::openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        initial_mode = mode();
        const std::vector<std::string>& argv = command.argv;
        pid = ::fork();
        if (pid < 0)
            throw std::runtime_error("fork failed");
        if (pid == 0) {
            ::close(master);
            int own_terminal = ::dup(terminal);
            rlimit no_core{0, 0};  // SIGQUIT would dump one
            if (::login_tty(own_terminal) != 0 || ::chdir(cwd.c_str()) != 0 ||
                ::setrlimit(RLIMIT_CORE, &no_core) != 0 || !redirect(STDOUT_FILENO, redirects.stdout_path) ||
                !redirect(STDERR_FILENO, redirects.stderr_path))
                ::_exit(126);
            ::close(terminal);
            exec_or_exit(argv);
        }
    }

    ~PtyRun()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::close(master);
        ::close(terminal);
    }

    termios mode() const
    {
        termios t{};
        ::tcgetattr(terminal, &t);
        return t;
    }

    // Reads what quv writes until `shown` ends with text; false on the watchdog.
    bool wait_for(const std::string& text)
    {
        while (shown.size() < text.size() || shown.compare(shown.size() - text.size(), text.size(), text) != 0) {
            pollfd fd{master, POLLIN, 0};
            if (::poll(&fd, 1, WATCHDOG_MS) <= 0)
                return false;
            char chunk[256];
            ssize_t got = ::read(master, chunk, sizeof chunk);
            if (got <= 0)
                return false;
            shown.append(chunk, static_cast<std::size_t>(got));
        }
        return true;
    }

    // Waits until text shows anywhere after position from of `shown`, and
    // returns where it ends there; npos on the watchdog.
    std::size_t wait_for_since(std::size_t from, const std::string& text)
    {
        while (shown.find(text, from) == std::string::npos) {
            pollfd fd{master, POLLIN, 0};
            if (::poll(&fd, 1, WATCHDOG_MS) <= 0)
                return std::string::npos;
            char chunk[256];
            ssize_t got = ::read(master, chunk, sizeof chunk);
            if (got <= 0)
                return std::string::npos;
            shown.append(chunk, static_cast<std::size_t>(got));
        }
        return shown.find(text, from) + text.size();
    }

    // Waits until quv has taken the terminal out of line-by-line mode; keys
    // typed before that would be handled (echoed, turned into signals) by
    // the terminal's own rules, not quv's.
    bool wait_for_key_mode() const
    {
        for (int waited_ms = 0; waited_ms < WATCHDOG_MS; ++waited_ms) {
            termios t = mode();
            if (!(t.c_lflag & ICANON))
                return true;
            ::usleep(1000);
        }
        return false;
    }

    // Waits for the overwrite question and for the key mode it reads the
    // answer in: from then on, each key typed is quv's.
    bool wait_for_question() { return wait_for(QUESTION) && wait_for_key_mode(); }

    void type(const std::string& keys) const
    {
        for (char key : keys)
            ASSERT_EQ(::write(master, &key, 1), 1);
    }

    bool still_running() const { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

    // Waits for quv to end, collecting the rest of its output. Returns the
    // exit status, 128 + the signal that ended it, or -1 when the watchdog
    // had to kill it.
    int finish()
    {
        int wait_status = 0;
        bool ended = false;
        for (int waited_ms = 0; !ended && waited_ms < WATCHDOG_MS; ++waited_ms) {
            drain();
            ended = ::waitpid(pid, &wait_status, WNOHANG) == pid;
            if (!ended)
                ::usleep(1000);
        }
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        pid = -1;
        drain();
        if (!ended)
            return -1;
        return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    }

    // What is left unread on the terminal's input, as the next program
    // (the shell) would get it.
    std::string pending_input() const
    {
        termios t = mode();
        t.c_lflag &= ~static_cast<tcflag_t>(ICANON);
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        ::tcsetattr(terminal, TCSANOW, &t);
        std::string left;
        char chunk[256];
        for (ssize_t got; (got = ::read(terminal, chunk, sizeof chunk)) > 0;)
            left.append(chunk, static_cast<std::size_t>(got));
        return left;
    }

    void drain()
    {
        if (master < 0)
            return;
        char chunk[256];
        for (pollfd fd{master, POLLIN, 0}; ::poll(&fd, 1, 0) > 0;) {
            ssize_t got = ::read(master, chunk, sizeof chunk);
            if (got <= 0)
                break;
            shown.append(chunk, static_cast<std::size_t>(got));
        }
    }
};

// Opens the FIFO for writing once quv has opened it for reading. A plain
// open would wait for that with no limit, and hang the test when quv never
// starts. Returns a blocking handle, or -1 on the watchdog.
int open_fifo_writer(const std::string& path)
{
    for (int waited_ms = 0; waited_ms < WATCHDOG_MS; ++waited_ms) {
        int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        if (errno != ENXIO)  // ENXIO: no reader yet
            return -1;
        ::usleep(1000);
    }
    return -1;
}

void expect_same_mode(const termios& before, const termios& after)
{
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
    EXPECT_EQ(after.c_cc[VINTR], before.c_cc[VINTR]);
}

// The folder most tests here start from: song.mdt to convert and an old
// song.mdc in the way, so that quv asks before replacing it.
struct SongWithOldOutput : TempDir {
    SongWithOldOutput()
    {
        write_file(*this / "song.mdt", SCORE);
        write_file(*this / "song.mdc", OLD);
    }
};

struct AnswerCase {
    const char* why;
    std::string ignored_keys;  // typed first; none may end the wait or show
    std::string answer;
    bool replaced;
};

const AnswerCase answer_cases[] = {
    // Ctrl-C, Ctrl-D, Ctrl-\, Ctrl-S and Enter would each act on a cooked
    // terminal (Ctrl-S would hold back all further output).
    {"upper-case Y after ignored keys", "x\x03\x04\x1c\x13\r\n q", "Y", true},
    {"lower-case y", "", "y", true},
    {"n declines", "x", "n", false},
    {"N declines after Ctrl-C", "\x03", "N", false},
};

TEST(Terminal, OverwriteQuestion)
{
    for (const AnswerCase& c : answer_cases) {
        SCOPED_TRACE(c.why);
        SongWithOldOutput dir;

        PtyRun run({"song.mdt"}, dir.path);
        termios before = run.initial_mode;
        ASSERT_TRUE(before.c_lflag & ECHO);
        ASSERT_TRUE(before.c_lflag & ICANON);
        ASSERT_TRUE(before.c_lflag & ISIG);

        // The question is there before any key is pressed.
        ASSERT_TRUE(run.wait_for(QUESTION)) << "shown: " << testing::PrintToString(run.shown);
        ASSERT_TRUE(run.wait_for_key_mode());
        run.type(c.ignored_keys);
        if (!c.ignored_keys.empty()) {
            // The wait goes on; a key that ended it would let quv exit first.
            EXPECT_TRUE(run.still_running());
        }
        run.type(c.answer);
        int status = run.finish();

        // Nothing typed is echoed: the line is the question and the outcome only.
        EXPECT_EQ(run.shown, QUESTION + "\r\n" + (c.replaced ? PROGRESS : ""));
        EXPECT_EQ(status, 0);
        EXPECT_EQ(read_file(dir / "song.mdc"), c.replaced ? CONVERTED : OLD);
        expect_same_mode(before, run.mode());
    }
}

TEST(Terminal, KeysTypedAfterTheAnswerDoNotReachTheShell)
{
    const struct {
        const char* typed;  // in one write, as a fast typist or a paste gives it
        bool replaced;
    } cases[] = {{"yes\r", true}, {"no\r", false}, {"xYes please\r", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        SongWithOldOutput dir;

        PtyRun run({"song.mdt"}, dir.path);
        ASSERT_TRUE(run.wait_for_question());
        std::string typed = c.typed;
        ASSERT_EQ(::write(run.master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
        EXPECT_EQ(run.finish(), 0);
        EXPECT_EQ(run.pending_input(), "");
        EXPECT_EQ(run.shown, QUESTION + "\r\n" + (c.replaced ? PROGRESS : ""));
        EXPECT_EQ(read_file(dir / "song.mdc"), c.replaced ? CONVERTED : OLD);
    }
}

TEST(Terminal, KeysTypedWithoutAQuestionAreLeftAlone)
{
    // Only what follows an answer is discarded: keys typed ahead while a
    // run that asks nothing is busy (here, waiting on a FIFO) stay for the shell.
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "song.mdt").c_str(), 0600), 0);
    PtyRun run({"song.mdt"}, dir.path);
    int feed = open_fifo_writer(dir / "song.mdt");
    ASSERT_GE(feed, 0) << "quv did not open its input: " << testing::PrintToString(run.shown);
    ASSERT_TRUE(run.wait_for(progress_start("song.mdt")));
    run.type("ls\r");
    ASSERT_EQ(::write(feed, SCORE.data(), SCORE.size()), static_cast<ssize_t>(SCORE.size()));
    ::close(feed);
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(run.pending_input(), "ls\n");
}

TEST(Terminal, QuestionShowsWhileStdoutGoesToAFile)
{
    SongWithOldOutput dir;

    PtyRun run({"song.mdt"}, dir.path, {dir / "log", ""});
    ASSERT_TRUE(run.wait_for_question()) << testing::PrintToString(run.shown);
    run.type("y");
    EXPECT_EQ(run.finish(), 0);
    // The terminal gets the question and its line end; the file gets what
    // standard output always got, the progress line too.
    EXPECT_EQ(run.shown, QUESTION + "\r\n");
    EXPECT_EQ(read_file(dir / "log"), QUESTION + "\n" + progress("song.mdt", "song.mdc"));
    EXPECT_EQ(read_file(dir / "song.mdc"), CONVERTED);
}

TEST(Terminal, ControlBytesInNamesShowAsQuestionMarks)
{
    // An OSC sequence that would set the window title, in a UTF-8 name.
    const std::string stem = "caf\xc3\xa9\x1b]2;OWNED\x07\x7f";
    const std::string shown_stem = "caf\xc3\xa9?]2;OWNED??";
    TempDir dir;
    write_file(dir / (stem + ".mdt"), SCORE);
    write_file(dir / (stem + ".mdc"), OLD);

    PtyRun run({stem + ".mdt"}, dir.path);
    const std::string asked = asking(shown_stem + ".mdc");
    ASSERT_TRUE(run.wait_for(asked)) << testing::PrintToString(run.shown);
    ASSERT_TRUE(run.wait_for_key_mode());
    run.type("y");
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(run.shown, asked + "\r\n" + crlf(progress(shown_stem + ".mdt", shown_stem + ".mdc")));
    EXPECT_EQ(read_file(dir / (stem + ".mdc")), CONVERTED);
}

// Several inputs on a terminal: each question takes its own key, and the
// message of a failure names its input as the progress line shows it there.
TEST(Terminal, SeveralInputsAnswerInTurnAndNameTheirFailures)
{
    const std::string missing = "gone\x1b]2;X\x07.mdt";
    TempDir dir;
    write_file(dir / "a.mdt", SCORE);
    write_file(dir / "b.mdt", SCORE);
    std::filesystem::create_directory(dir / "out");
    write_file(dir / "out/a.mdc", OLD);
    write_file(dir / "out/b.mdc", OLD);

    PtyRun run({missing, "a.mdt", "b.mdt", "out/"}, dir.path);
    const std::string first = asking("out/a.mdc");
    const std::string second = asking("out/b.mdc");
    ASSERT_TRUE(run.wait_for(first)) << testing::PrintToString(run.shown);
    ASSERT_TRUE(run.wait_for_key_mode());
    run.type("y");
    ASSERT_TRUE(run.wait_for(second)) << testing::PrintToString(run.shown);
    ASSERT_TRUE(run.wait_for_key_mode());
    run.type("n");
    EXPECT_EQ(run.finish(), 2);
    EXPECT_EQ(run.shown, crlf(message("gone?]2;X?.mdt", words::CANT_OPEN_IN)) + first + "\r\n" +
                             crlf(progress("a.mdt", "out/a.mdc")) + second + "\r\n");
    EXPECT_EQ(read_file(dir / "out/a.mdc"), CONVERTED);
    EXPECT_EQ(read_file(dir / "out/b.mdc"), OLD);
}

TEST(Terminal, OutputToTheTerminalItselfSendsTheProgressLineToStderr)
{
    TempDir dir;
    write_file(dir / "song.mdt", SCORE);
    PtyRun run({"-o", "song.mdt", "/dev/tty"}, dir.path, {"", dir / "err"});
    EXPECT_EQ(run.finish(), 0);
    // The terminal turns the data's line feeds into CR LF, like any text.
    EXPECT_EQ(run.shown, ";\x1a\r\r\n;#@QVCMDT01>\r\r\n\xc0\r\n");
    EXPECT_EQ(read_file(dir / "err"), progress("song.mdt", "/dev/tty"));
}

TEST(Terminal, QuestionAboutStdoutGoesToStderrAndTheTerminal)
{
    // Both streams go to files: the question goes to stderr's, never into
    // the data on stdout, and to the terminal the key comes from.
    TempDir dir;
    write_file(dir / "song.mdt", SCORE);
    PtyRun run({"song.mdt", "/dev/stdout"}, dir.path, {dir / "data", dir / "err"});
    const std::string asked = asking("/dev/stdout");
    ASSERT_TRUE(run.wait_for(asked)) << testing::PrintToString(run.shown);
    ASSERT_TRUE(run.wait_for_key_mode());
    run.type("y");
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(run.shown, asked + "\r\n");
    EXPECT_EQ(read_file(dir / "data"), CONVERTED);
    EXPECT_EQ(read_file(dir / "err"), question("/dev/stdout") + progress("song.mdt", "/dev/stdout"));
}

struct SignalCase {
    int sig;
    bool ends;  // false: quv goes on waiting, and the answer ends it
};

// Signals another process may send while the question waits. Each that
// ends quv ends it as it would any program, with the terminal's mode put
// back first. SIGINT is among them: typed, Ctrl-C is a key here, but sent
// it ends the run. A file size limit is no reason to die, so SIGXFSZ is ignored.
const SignalCase waiting_signals[] = {
    {SIGHUP, true},
    {SIGINT, true},
    {SIGQUIT, true},
    {SIGTERM, true},
    {SIGUSR1, true},
    {SIGUSR2, true},
    {SIGALRM, true},
    {SIGPIPE, true},
    {SIGVTALRM, true},
    {SIGPROF, true},
    {SIGXCPU, true},
    {SIGABRT, true},
    {SIGSEGV, true},
    {SIGBUS, true},
    {SIGFPE, true},
    {SIGILL, true},
    {SIGTRAP, true},
    {SIGSYS, true},
    {SIGXFSZ, false},
    // A continue without a stop only shows the question again.
    {SIGCONT, false},
};

TEST(Terminal, ModeRestoredWhenASignalArrivesWhileWaiting)
{
    for (const SignalCase& c : waiting_signals) {
        SCOPED_TRACE(::strsignal(c.sig));
        SongWithOldOutput dir;

        PtyRun run({"song.mdt"}, dir.path);
        termios before = run.initial_mode;
        ASSERT_TRUE(run.wait_for_question());
        run.type("x");
        ::kill(run.pid, c.sig);
        if (!c.ends) {
            ::usleep(50000);
            EXPECT_TRUE(run.still_running());
            run.type("n");
        }
        EXPECT_EQ(run.finish(), c.ends ? 128 + c.sig : 0);
        EXPECT_EQ(read_file(dir / "song.mdc"), OLD);
        EXPECT_EQ(directory_names(dir.path), (std::vector<std::string>{"song.mdc", "song.mdt"}));
        expect_same_mode(before, run.mode());
    }
}

TEST(Terminal, ContinueShowsTheQuestionAgainOnALineOfItsOwn)
{
    // As after a SIGSTOP, which cannot be caught: the old line is still open.
    SongWithOldOutput dir;
    PtyRun run({"song.mdt"}, dir.path);
    ASSERT_TRUE(run.wait_for_question());
    ::kill(run.pid, SIGCONT);
    EXPECT_TRUE(run.wait_for(QUESTION + "\r\n" + QUESTION)) << testing::PrintToString(run.shown);
    run.type("y");
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(run.shown, QUESTION + "\r\n" + QUESTION + "\r\n" + PROGRESS);
    EXPECT_EQ(read_file(dir / "song.mdc"), CONVERTED);
    expect_same_mode(run.initial_mode, run.mode());
}

// Only SIGKILL cannot be caught: it is the one signal that leaves the mode
// as quv set it. This shows the test above would see a mode left behind.
TEST(Terminal, OnlySigkillLeavesTheKeyMode)
{
    SongWithOldOutput dir;
    PtyRun run({"song.mdt"}, dir.path);
    ASSERT_TRUE(run.wait_for_question());
    ::kill(run.pid, SIGKILL);
    EXPECT_EQ(run.finish(), 128 + SIGKILL);
    EXPECT_EQ(run.mode().c_lflag & (ICANON | ECHO), 0u);
}

// A word for sh, quoted so that any path passes whole.
std::string shell_quoted(const std::string& word)
{
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Linux: this thread is stopped (or traced) now.
bool task_is_stopped(const std::string& stat_path)
{
    std::string stat = read_file(stat_path);
    std::size_t end_of_name = stat.rfind(')');
    return end_of_name != std::string::npos && end_of_name + 2 < stat.size() &&
           (stat[end_of_name + 2] == 'T' || stat[end_of_name + 2] == 't');
}

// Every thread, not only the first: the shell hears of the stop only once
// the last one stops, and an emulated quv (qemu-user) has more than one.
bool is_stopped(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::vector<std::string> ids = directory_names(tasks);
    if (ids.empty())
        return false;
    for (const std::string& id : ids) {
        if (!task_is_stopped(std::filesystem::path(tasks) / id / "stat"))
            return false;
    }
    return true;
}

bool wait_until_stopped(pid_t pid)
{
    for (int waited_ms = 0; waited_ms < WATCHDOG_MS; ++waited_ms) {
        if (is_stopped(pid))
            return true;
        ::usleep(1000);
    }
    return false;
}

struct JobControlCase {
    const char* shell;
    int sig;
    bool resumed_in_background_first;  // `bg` before `fg`
};

const JobControlCase job_control_cases[] = {
    {"bash", SIGTSTP, false},
    {"bash", SIGTTIN, false},
    {"bash", SIGTTOU, false},
    {"dash", SIGTSTP, false},
    {"dash", SIGTTIN, false},
    {"dash", SIGTTOU, false},
    // In the background the shell keeps its terminal: quv stops again at
    // the read, and takes the key mode only once in the foreground.
    {"bash", SIGTSTP, true},
    {"dash", SIGTSTP, true},
};

// An interactive shell with job control on the terminal runs quv, which is
// stopped at the question: the shell must get its terminal back cooked and
// echoing, and after `fg` quv must ask again and take a single key.
void PrintTo(const JobControlCase& c, std::ostream* os)
{
    *os << c.shell << " " << sigabbrev_np(c.sig) << (c.resumed_in_background_first ? " bg" : "");
}

class JobControl : public testing::TestWithParam<JobControlCase> {};

TEST_P(JobControl, AtTheQuestion)
{
    const std::string prompt = "PROMPT$ ";
    std::string quv_line;
    for (const std::string& word : quv_command())
        quv_line += shell_quoted(word) + " ";
    quv_line += "song.mdt";

    const JobControlCase& c = GetParam();
    std::vector<std::string> shell = {"env", "-u", "ENV", "PS1=" + prompt, "HISTFILE=/dev/null", c.shell};
    if (std::string(c.shell) == "bash") {
        for (const char* option : {"--norc", "--noprofile", "--noediting"})
            shell.emplace_back(option);
    }
    shell.emplace_back("-i");
    if (::access(("/bin/" + std::string(c.shell)).c_str(), X_OK) != 0)
        GTEST_SKIP() << "no " << c.shell << " here";
    SongWithOldOutput dir;

    PtyRun run(Command{shell}, dir.path);
    ASSERT_TRUE(run.wait_for(prompt)) << testing::PrintToString(run.shown);
    termios shell_mode = run.mode();
    run.type(quv_line + "\r");
    ASSERT_TRUE(run.wait_for_question()) << testing::PrintToString(run.shown);
    pid_t job = ::tcgetpgrp(run.master);
    ASSERT_GT(job, 0);
    ASSERT_NE(job, run.pid);
    ASSERT_EQ(::killpg(job, c.sig), 0);

    // The shell has its terminal back as it was: keys echo, Enter ends a line.
    ASSERT_TRUE(run.wait_for(prompt)) << testing::PrintToString(run.shown);
    expect_same_mode(shell_mode, run.mode());
    run.type("echo MARK$((6*7))\r");
    ASSERT_TRUE(run.wait_for("echo MARK$((6*7))\r\nMARK42\r\n" + prompt))
        << "the shell's terminal is not cooked: " << testing::PrintToString(run.shown);

    if (c.resumed_in_background_first) {
        std::size_t typed_at = run.shown.size();
        run.type("bg\r");
        // Running again once the shell is back; then stopped at the read.
        std::size_t bg_done = run.wait_for_since(typed_at, "bg\r\n");
        ASSERT_NE(bg_done, std::string::npos) << testing::PrintToString(run.shown);
        ASSERT_NE(run.wait_for_since(bg_done, prompt), std::string::npos) << testing::PrintToString(run.shown);
        ASSERT_TRUE(wait_until_stopped(job)) << "quv did not stop at the read in the background";
        // jobs takes the shell's news of the stop, which would otherwise come at any prompt.
        run.type("jobs; echo MARK$((6*7))\r");
        ASSERT_TRUE(run.wait_for("MARK42\r\n" + prompt)) << testing::PrintToString(run.shown);
        expect_same_mode(shell_mode, run.mode());
    }

    run.type("fg\r");
    ASSERT_TRUE(run.wait_for(QUESTION)) << "not asked again: " << testing::PrintToString(run.shown);
    ASSERT_TRUE(run.wait_for_key_mode()) << "no single-key mode after fg";
    run.type("y");
    ASSERT_TRUE(run.wait_for(PROGRESS + prompt)) << testing::PrintToString(run.shown);
    run.type("echo status:$?\r");
    EXPECT_TRUE(run.wait_for("status:0\r\n" + prompt)) << testing::PrintToString(run.shown);
    EXPECT_EQ(read_file(dir / "song.mdc"), CONVERTED);
    expect_same_mode(shell_mode, run.mode());
}

INSTANTIATE_TEST_SUITE_P(Shells, JobControl, testing::ValuesIn(job_control_cases),
    [](const testing::TestParamInfo<JobControlCase>& run) {
        const JobControlCase& c = run.param;
        return std::string(c.shell) + "_" + sigabbrev_np(c.sig) + (c.resumed_in_background_first ? "_bg_then_fg" : "");
    });

TEST(Terminal, HangupEndsTheWait)
{
    // The terminal goes away (the window is closed): quv must not wait on.
    SongWithOldOutput dir;

    PtyRun run({"song.mdt"}, dir.path);
    ASSERT_TRUE(run.wait_for_question());
    ::close(run.master);
    run.master = -1;
    int status = run.finish();
    EXPECT_NE(status, -1) << "still waiting after the hangup";
    EXPECT_NE(status, 0);
    EXPECT_EQ(read_file(dir / "song.mdc"), OLD);
}

TEST(Terminal, ProgressShowsAtOnce)
{
    // The input is a FIFO that the test holds open: the first half of the
    // progress line must reach the terminal while quv still waits for data.
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "song.mdt").c_str(), 0600), 0);

    PtyRun run({"song.mdt"}, dir.path);
    int feed = open_fifo_writer(dir / "song.mdt");
    ASSERT_GE(feed, 0) << "quv did not open its input: " << testing::PrintToString(run.shown);
    EXPECT_TRUE(run.wait_for(progress_start("song.mdt"))) << testing::PrintToString(run.shown);
    EXPECT_EQ(run.shown, progress_start("song.mdt"));
    ASSERT_EQ(::write(feed, SCORE.data(), SCORE.size()), static_cast<ssize_t>(SCORE.size()));
    ::close(feed);

    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(run.shown, PROGRESS);
    EXPECT_EQ(read_file(dir / "song.mdc"), CONVERTED);
}

}  // namespace
}  // namespace quv::test
