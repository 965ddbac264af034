// POSIX: the console, the question's single-key terminal mode and the job
// control while it waits.
#include "platform/platform.h"
#include "platform/internal-posix.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace quv::platform {

namespace {

// What standard output is, looked at once per run by init_console.
struct StandardOutput {
    bool terminal = false;
    bool known = false;  // st holds what descriptor 1 is open on
    struct stat st {};
};
StandardOutput standard_output;

// Standard output's own buffer, so that it is known when a write of console
// text reaches the descriptor: only then is SIGPIPE held around it.
char stdout_buffer[BUFSIZ];
std::size_t stdout_pending = 0;

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

void init_console()
{
    standard_output.terminal = ::isatty(STDOUT_FILENO) != 0;
    standard_output.known = ::fstat(STDOUT_FILENO, &standard_output.st) == 0;
    if (standard_output.terminal)
        (void)std::setvbuf(stdout, nullptr, _IONBF, 0);
    else
        (void)std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
}

bool stdout_is_terminal() { return standard_output.terminal; }

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) != 0; }

bool names_standard_output(const char* name)
{
    // Named so even where /proc is missing and the links lead nowhere.
    for (const char* descriptor_one : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"})
        if (std::strcmp(name, descriptor_one) == 0)
            return true;
    const struct stat& stdout_st = standard_output.st;
    struct stat named {};
    if (!standard_output.known || ::stat(name, &named) != 0)
        return false;
    if (same_file(named, stdout_st))
        return true;
    // A terminal as both: stdout's own, or the controlling one as /dev/tty.
    if (!S_ISCHR(named.st_mode) || !standard_output.terminal)
        return false;
    struct stat controlling {};
    return named.st_rdev == stdout_st.st_rdev ||
           (::stat("/dev/tty", &controlling) == 0 && named.st_rdev == controlling.st_rdev);
}

bool is_standard_output(int handle, const char* name)
{
    if (standard_output.terminal && ::isatty(handle))
        return true;
    struct stat st {};
    if (!standard_output.known)
        return false;
    return (::fstat(handle, &st) == 0 && same_file(st, standard_output.st)) || names_standard_output(name);
}

namespace {

// Runs write with SIGPIPE held back, so that a console whose reader has gone
// fails the write (EPIPE) instead of ending the run; the signal that write
// raised is then taken back. Output data is not written this way: a closed
// pipe as the output still ends the run by SIGPIPE.
template <class Write>
void with_pipe_signal_held(Write write)
{
    sigset_t pipe_signal{};
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t previous{};
    ::sigprocmask(SIG_BLOCK, &pipe_signal, &previous);
    int saved_errno = errno;
    errno = 0;
    write();
    if (errno == EPIPE) {
        struct timespec no_wait {};
        (void)::sigtimedwait(&pipe_signal, nullptr, &no_wait);
    }
    errno = saved_errno;
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

void write_console(std::FILE* stream, std::string_view text)
{
    // Text that only fills standard output's buffer makes no system call.
    bool buffered = stream == stdout && !standard_output.terminal;
    if (buffered && stdout_pending + text.size() < sizeof stdout_buffer) {
        (void)std::fwrite(text.data(), 1, text.size(), stream);
        stdout_pending += text.size();
        return;
    }
    // This one reaches the descriptor; what it leaves buffered goes out too,
    // so that the buffer is known to be empty again.
    with_pipe_signal_held([&] {
        (void)std::fwrite(text.data(), 1, text.size(), stream);
        if (buffered)
            (void)std::fflush(stream);
    });
    if (buffered)
        stdout_pending = 0;
}

void flush_console()
{
    // A failed flush drops what it held, so the exit has nothing left to write.
    with_pipe_signal_held([] {
        (void)std::fflush(stdout);
        (void)std::fflush(stderr);
    });
    stdout_pending = 0;
}

void show_on_key_terminal(std::FILE* stream, const char* text, std::size_t len)
{
    if (!::isatty(STDIN_FILENO) || ::isatty(::fileno(stream)))
        return;
    int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)write_block(fd, reinterpret_cast<const unsigned char*>(text), len);
    ::close(fd);
}

namespace {

bool answered_on_terminal = false;

int read_one_byte()
{
    unsigned char byte = 0;
    for (;;) {
        ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got == 1)
            return byte;
        if (got < 0 && errno == EINTR)
            continue;
        return -1;
    }
}

int read_until_accepted(const char* accepted)
{
    for (;;) {
        int key = read_one_byte();
        if (key < 0)
            return -1;
        if (key != 0 && std::strchr(accepted, key) != nullptr)
            return key;
    }
}

}  // namespace

namespace {

// The question while a key is awaited on a terminal, to show again after a
// stop: the text, and the terminal it shows on (-1: /dev/tty).
const char* question_text = nullptr;
std::size_t question_len = 0;
int question_fd = -1;
volatile std::sig_atomic_t waiting_for_key = 0;
// The question's line has no line end yet.
volatile std::sig_atomic_t question_line_open = 0;

// The signals that stop a job; SIGCONT brings it back.
const int stop_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

struct termios key_mode_of(const struct termios& mode)
{
    struct termios raw = mode;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

// Sets the single-key mode, unless this process is in the background: there
// the mode is the shell's, and the read stops the process (SIGTTIN) until it
// is in the foreground. The mode to put back is taken first, except after a
// stop that could not put it back (SIGSTOP). Async-signal-safe; the normal
// code calls it with the job signals held.
bool take_key_mode()
{
    pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
    if (foreground != -1 && foreground != ::getpgrp())
        return false;
    if (mode_changed == 0 && ::tcgetattr(STDIN_FILENO, &saved_mode) != 0)
        return false;
    struct termios raw = key_mode_of(saved_mode);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // Before the change: a fatal signal from here on puts the old mode back.
    mode_changed = 1;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    return true;
}

// Async-signal-safe.
void give_back_key_mode()
{
    if (mode_changed != 0)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    mode_changed = 0;
}

// Async-signal-safe.
void show_question(const char* text, std::size_t len)
{
    int fd = question_fd >= 0 ? question_fd : ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)write_block(fd, reinterpret_cast<const unsigned char*>(text), len);
    if (fd != question_fd)
        ::close(fd);
}

// Async-signal-safe.
void end_question_line()
{
    if (question_line_open != 0)
        show_question("\n", 1);
    question_line_open = 0;
}

void resume_question()
{
    if (waiting_for_key == 0 || !take_key_mode())
        return;
    // After SIGSTOP, or a SIGCONT with no stop, the old line is still open.
    end_question_line();
    show_question(question_text, question_len);
    question_line_open = 1;
}

// Async-signal-safe. SIGCONT is held back in the handlers, so it waits there.
bool continue_pending()
{
    sigset_t pending{};
    return ::sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 1;
}

// Only async-signal-safe calls from here.
extern "C" void continue_at_question(int)
{
    int saved_errno = errno;
    resume_question();
    errno = saved_errno;
}

// Puts the shell's mode back and ends the question's line, then stops by
// the signal's default action; runs on when continued.
extern "C" void stop_at_question(int sig)
{
    int saved_errno = errno;
    give_back_key_mode();
    end_question_line();
    // A SIGCONT sent since this stop (fg just after bg) cancels it: the stop
    // raised here would discard that SIGCONT and leave quv stopped.
    if (continue_pending()) {
        errno = saved_errno;
        return;
    }
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    struct sigaction ours {};
    ::sigaction(sig, &by_default, &ours);
    sigset_t just_this{};
    sigemptyset(&just_this);
    sigaddset(&just_this, sig);
    ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    (void)::raise(sig);  // stopped here until SIGCONT
    ::sigprocmask(SIG_BLOCK, &just_this, nullptr);
    ::sigaction(sig, &ours, nullptr);
    // The system drops a stop sent to an orphaned process group: no SIGCONT
    // comes then to take the mode again.
    if (!continue_pending())
        resume_question();
    errno = saved_errno;
}

// Holds back the job signals while it lives, so that the normal code and
// the handlers never change the mode at the same time.
struct JobSignalsHeld {
    sigset_t previous{};
    JobSignalsHeld()
    {
        sigset_t job{};
        sigemptyset(&job);
        for (int sig : stop_signals)
            sigaddset(&job, sig);
        sigaddset(&job, SIGCONT);
        ::sigprocmask(SIG_BLOCK, &job, &previous);
    }
    ~JobSignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous, nullptr); }
    JobSignalsHeld(const JobSignalsHeld&) = delete;
    JobSignalsHeld& operator=(const JobSignalsHeld&) = delete;
};

// The job-control handlers, in place while a question waits on a terminal.
// A stop signal ignored at start stays ignored.
struct JobControlAtQuestion {
    struct sigaction previous_stop[std::size(stop_signals)]{};
    struct sigaction previous_continue {};

    JobControlAtQuestion(std::string_view question, int shown_fd)
    {
        question_text = question.data();
        question_len = question.size();
        question_fd = shown_fd;
        struct sigaction handler {};
        handler.sa_flags = SA_RESTART;
        sigfillset(&handler.sa_mask);
        handler.sa_handler = stop_at_question;
        for (std::size_t i = 0; i < std::size(stop_signals); ++i) {
            ::sigaction(stop_signals[i], nullptr, &previous_stop[i]);
            if (previous_stop[i].sa_handler != SIG_IGN)
                ::sigaction(stop_signals[i], &handler, nullptr);
        }
        handler.sa_handler = continue_at_question;
        ::sigaction(SIGCONT, &handler, &previous_continue);
    }
    ~JobControlAtQuestion()
    {
        for (std::size_t i = 0; i < std::size(stop_signals); ++i)
            ::sigaction(stop_signals[i], &previous_stop[i], nullptr);
        ::sigaction(SIGCONT, &previous_continue, nullptr);
        question_text = nullptr;
        question_len = 0;
        question_fd = -1;
    }
    JobControlAtQuestion(const JobControlAtQuestion&) = delete;
    JobControlAtQuestion& operator=(const JobControlAtQuestion&) = delete;
};

}  // namespace

int wait_for_key(const char* accepted, std::FILE* stream, std::string_view question)
{
    with_pipe_signal_held([stream] { (void)std::fflush(stream); });
    if (stream == stdout)
        stdout_pending = 0;
    if (!::isatty(STDIN_FILENO))
        return read_until_accepted(accepted);

    int shown_fd = ::fileno(stream);
    JobControlAtQuestion job_control(question, ::isatty(shown_fd) ? shown_fd : -1);
    {
        JobSignalsHeld held;
        waiting_for_key = 1;
        question_line_open = 1;
        (void)take_key_mode();
    }
    int key = read_until_accepted(accepted);
    JobSignalsHeld held;
    waiting_for_key = 0;
    question_line_open = 0;
    if (mode_changed != 0) {
        // The rest of a "yes" and its Enter must not reach the shell.
        ::tcflush(STDIN_FILENO, TCIFLUSH);
        answered_on_terminal = true;
    }
    give_back_key_mode();
    return key;
}

void discard_typed_ahead()
{
    if (answered_on_terminal)
        ::tcflush(STDIN_FILENO, TCIFLUSH);
}

}  // namespace quv::platform
