// POSIX: the standard handles, plain reading and writing of files, and
// their time stamps.
#include "platform/platform.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quv::platform {

// Inputs and outputs past 2 GiB, and time stamps past 2038, on 32-bit targets
// too (the build defines _FILE_OFFSET_BITS=64 and _TIME_BITS=64 there).
static_assert(sizeof(off_t) >= 8, "needs 64-bit file offsets");
static_assert(sizeof(time_t) >= 8, "needs 64-bit times");

bool is_separator(char c) { return c == '/' || c == '\\'; }

char directory_separator() { return '/'; }

bool shift_jis_names() { return true; }

bool open_missing_standard_handles()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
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
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return -1;
    }
#ifdef POSIX_FADV_SEQUENTIAL
    // Read-ahead matters only past the first block read.
    constexpr off_t ONE_READ = off_t{64} * 1024;
    if (st.st_size > ONE_READ)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    return fd;
}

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

bool close_handle(int handle) { return ::close(handle) == 0; }

bool is_regular_file(int handle)
{
    struct stat st {};
    return ::fstat(handle, &st) == 0 && S_ISREG(st.st_mode);
}

bool name_exists(const char* name)
{
    struct stat st {};
    return ::lstat(name, &st) == 0;
}

FileId file_named(const char* name)
{
    struct stat st {};
    FileId id;
    if (::stat(name, &st) != 0)
        return id;
    id.exists = true;
    id.volume = static_cast<std::uint64_t>(st.st_dev);
    id.index = static_cast<std::uint64_t>(st.st_ino);
    return id;
}

bool get_file_time(int handle, FileTime& time)
{
    struct stat st {};
    if (::fstat(handle, &st) != 0)
        return false;
    time.seconds = st.st_mtim.tv_sec;
    time.nanoseconds = st.st_mtim.tv_nsec;
    return true;
}

bool set_file_time(int handle, const FileTime& time)
{
    struct timespec times[2]{};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(time.seconds);
    times[1].tv_nsec = time.nanoseconds;
    return ::futimens(handle, times) == 0;
}

}  // namespace quv::platform
