// POSIX implementation of platform.h.
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace quv::platform {

// A backslash counts as a separator here too, although directory_separator gives only '/'.
bool is_separator(char c) { return c == '/' || c == '\\'; }

char directory_separator() { return '/'; }

// Fills closed descriptors among 0, 1 and 2 with /dev/null. Otherwise a file opened later could be
// given one of these numbers, and text meant for stdout or stderr would end up in it.
bool open_missing_standard_handles()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        // errno is read only when fcntl has failed; just EBADF means the descriptor is closed.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor is the one just found closed.
        int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != fd) {
            if (opened >= 0)
                ::close(opened);
            return false;
        }
    }
    return true;
}

bool is_directory(const char* name)
{
    struct stat st {};
    return ::stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

int open_input(const char* name)
{
    int fd;
    do {
        fd = ::open(name, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    // Reading a directory "succeeds" at open and fails only at read.
    struct stat st {};
    // The check is made on the open descriptor, so it concerns the very file that will be read,
    // even if the name has changed since.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return -1;
    }
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    return fd;
}

// O_TRUNC empties an existing file at once, so a check that it is not the input, such as
// is_same_file, has to come before this call.
int open_output(const char* name)
{
    int fd;
    do {
        fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? -1 : fd;
}

// Returns 0 at the end of the input and -1 on an error; a pipe or terminal may give fewer than cap
// bytes before its end.
long read_block(int handle, unsigned char* buf, std::size_t cap)
{
    for (;;) {
        ssize_t got = ::read(handle, buf, cap);
        if (got >= 0)
            return static_cast<long>(got);
        if (errno != EINTR)
            return -1;
    }
}

// write may take only part of the block: of 10 bytes with 4 taken, the next round starts 4 further
// on with 6 left. A result of 0 counts as failure, since retrying it could loop forever.
bool write_block(int handle, const unsigned char* buf, std::size_t len)
{
    while (len > 0) {
        ssize_t put = ::write(handle, buf, len);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (put == 0)
            return false;
        buf += put;
        len -= static_cast<std::size_t>(put);
    }
    return true;
}

// The result matters for written files: some file systems report a failed write only at close.
bool close_handle(int handle) { return ::close(handle) == 0; }

bool is_regular_file(int handle)
{
    struct stat st {};
    return ::fstat(handle, &st) == 0 && S_ISREG(st.st_mode);
}

// lstat does not follow links, so a link to nothing still counts as an existing name.
bool name_exists(const char* name)
{
    struct stat st {};
    return ::lstat(name, &st) == 0;
}

bool is_same_file(int handle, const char* name)
{
    struct stat open_st {};
    struct stat named_st {};
    if (::fstat(handle, &open_st) != 0 || ::stat(name, &named_st) != 0)
        return false;
    return open_st.st_dev == named_st.st_dev && open_st.st_ino == named_st.st_ino;
}

// Through a link, the file it leads to is deleted and the link stays. When realpath fails, as for
// a link to nothing, the name itself is unlinked.
void remove_name(const char* name)
{
    char* target = ::realpath(name, nullptr);
    ::unlink(target != nullptr ? target : name);
    std::free(target);
}

void init_console()
{
    if (::isatty(STDOUT_FILENO))
        (void)std::setvbuf(stdout, nullptr, _IONBF, 0);
}

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) != 0; }

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) != 0; }

// Two terminals count as the same without comparing devices. Otherwise a match by either the
// handle or the name is enough.
bool is_standard_output(int handle, const char* name)
{
    if (::isatty(handle) && ::isatty(STDOUT_FILENO))
        return true;
    struct stat stdout_st {};
    struct stat st {};
    if (::fstat(STDOUT_FILENO, &stdout_st) != 0)
        return false;
    auto same = [&](const struct stat& other) {
        return other.st_dev == stdout_st.st_dev && other.st_ino == stdout_st.st_ino;
    };
    return (::fstat(handle, &st) == 0 && same(st)) || (::stat(name, &st) == 0 && same(st));
}

void show_on_key_terminal(const char* text, std::size_t len)
{
    if (!::isatty(STDIN_FILENO) || ::isatty(STDOUT_FILENO))
        return;
    int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)write_block(fd, reinterpret_cast<const unsigned char*>(text), len);
    ::close(fd);
}

namespace {

// The mode to put back if a signal ends the process while a key is awaited.
struct termios saved_mode;
volatile std::sig_atomic_t mode_changed = 0;

// With the default action back in place, raising the signal again ends the process by that signal,
// so its parent sees the true cause.
extern "C" void restore_and_reraise(int sig)
{
    if (mode_changed)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    (void)std::signal(sig, SIG_DFL);
    (void)std::raise(sig);
}

// Ctrl-C is a key while waiting, but SIGINT can still come from another process.
const int fatal_signals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};

bool answered_on_terminal = false;

// The byte is unsigned, so 0xFF comes back as 255 and is not mistaken for the -1 of end or error.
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
        // strchr also finds the terminating null, so a zero byte would otherwise match every set.
        if (key != 0 && std::strchr(accepted, key) != nullptr)
            return key;
    }
}

}  // namespace

int wait_for_key(const char* accepted)
{
    (void)std::fflush(stdout);
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved_mode) != 0)
        return read_until_accepted(accepted);

    struct termios raw = saved_mode;
    // Without ISIG, Ctrl-C arrives as byte 3, and without ICRNL, Enter arrives as a carriage
    // return; each ends the wait only if accepted contains it.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;

    struct sigaction restore {};
    restore.sa_handler = restore_and_reraise;
    sigemptyset(&restore.sa_mask);
    struct sigaction previous[std::size(fatal_signals)];
    for (std::size_t i = 0; i < std::size(fatal_signals); ++i)
        ::sigaction(fatal_signals[i], &restore, &previous[i]);

    // Set before the mode changes and cleared after it is restored, so a signal at either edge
    // still puts saved_mode back.
    mode_changed = 1;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    int key = read_until_accepted(accepted);
    // The rest of a "yes" and its Enter must not reach the shell.
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    answered_on_terminal = true;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    mode_changed = 0;

    for (std::size_t i = 0; i < std::size(fatal_signals); ++i)
        ::sigaction(fatal_signals[i], &previous[i], nullptr);
    return key;
}

void discard_typed_ahead()
{
    if (answered_on_terminal)
        ::tcflush(STDIN_FILENO, TCIFLUSH);
}

StampResult get_file_time(const char* name, FileTime& time)
{
    int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return StampResult::CANT_OPEN;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!ok)
        return StampResult::FAILED;
    time.seconds = st.st_mtim.tv_sec;
    time.nanoseconds = st.st_mtim.tv_nsec;
    return StampResult::OK;
}

StampResult set_file_time(const char* name, const FileTime& time)
{
    int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return StampResult::CANT_OPEN;
    struct timespec times[2] {};
    // UTIME_OMIT leaves the access time as it is; only the modification time is set.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(time.seconds);
    times[1].tv_nsec = time.nanoseconds;
    bool ok = ::futimens(fd, times) == 0;
    ::close(fd);
    return ok ? StampResult::OK : StampResult::FAILED;
}

}  // namespace quv::platform
