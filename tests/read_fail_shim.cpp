// Preloaded into quv by the fault-injection tests: makes read() on one file
// fail with EIO once a given number of its bytes has been read, and close()
// of a file written in one directory report EIO, as a network file system
// may when the last bytes cannot be stored.
//   QUV_READ_FAIL_FILE   the file (any name for it: it is matched by inode)
//   QUV_READ_FAIL_AFTER  how many bytes reads of it may return first
//   QUV_CLOSE_FAIL_DIR   the directory whose written files fail at close
//   QUV_ACL_REFUSED      when set, no access control list can be set on an
//                        open file (fsetxattr of it fails with EOPNOTSUPP)
// Every other call goes straight to the C library.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using ReadFn = ssize_t (*)(int, void*, std::size_t);

struct Target {
    bool known = false;
    bool wanted = false;
    dev_t dev = 0;
    ino_t ino = 0;
    std::uint64_t allowed = 0;  // bytes, which may pass 4 GiB on a 32-bit target
    std::uint64_t given = 0;
};

Target target;

ReadFn next_read()
{
    static auto fn = reinterpret_cast<ReadFn>(::dlsym(RTLD_NEXT, "read"));
    return fn;
}

void load_target()
{
    target.known = true;
    const char* file = std::getenv("QUV_READ_FAIL_FILE");
    const char* after = std::getenv("QUV_READ_FAIL_AFTER");
    struct stat st {};
    if (file == nullptr || after == nullptr || ::stat(file, &st) != 0)
        return;
    target.wanted = true;
    target.dev = st.st_dev;
    target.ino = st.st_ino;
    target.allowed = std::strtoull(after, nullptr, 10);
}

bool is_target(int fd)
{
    if (!target.known)
        load_target();
    struct stat st {};
    return target.wanted && ::fstat(fd, &st) == 0 && st.st_dev == target.dev && st.st_ino == target.ino;
}

}  // namespace

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): libc names them __fd...
extern "C" ssize_t read(int fd, void* buf, std::size_t count)
{
    if (!is_target(fd))
        return next_read()(fd, buf, count);
    if (target.given >= target.allowed) {
        errno = EIO;
        return -1;
    }
    std::uint64_t room = target.allowed - target.given;
    ssize_t got = next_read()(fd, buf, count < room ? count : static_cast<std::size_t>(room));
    if (got > 0)
        target.given += static_cast<std::uint64_t>(got);
    return got;
}

// Fortified builds call this instead of read().
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the C library's name
extern "C" ssize_t __read_chk(int fd, void* buf, std::size_t count, std::size_t /*buflen*/)
{
    return read(fd, buf, count);
}

namespace {

using CloseFn = int (*)(int);

CloseFn next_close()
{
    static auto fn = reinterpret_cast<CloseFn>(::dlsym(RTLD_NEXT, "close"));
    return fn;
}

// True when fd is a regular file open for writing directly in QUV_CLOSE_FAIL_DIR.
bool close_should_fail(int fd)
{
    const char* dir = std::getenv("QUV_CLOSE_FAIL_DIR");
    struct stat st {};
    int flags = ::fcntl(fd, F_GETFL);
    if (dir == nullptr || flags < 0 || (flags & O_ACCMODE) == O_RDONLY || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    char path[PATH_MAX];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t len = ::readlink(link.c_str(), path, sizeof path - 1);
    if (len <= 0)
        return false;
    std::string file(path, static_cast<std::size_t>(len));
    std::size_t slash = file.rfind('/');
    return slash != std::string::npos && file.compare(0, slash, dir) == 0 && std::strlen(dir) == slash;
}

}  // namespace

extern "C" int close(int fd)
{
    bool fail = close_should_fail(fd);
    int result = next_close()(fd);
    if (fail && result == 0) {
        errno = EIO;
        return -1;
    }
    return result;
}

extern "C" int fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags)
{
    using SetFn = int (*)(int, const char*, const void*, std::size_t, int);
    static auto next = reinterpret_cast<SetFn>(::dlsym(RTLD_NEXT, "fsetxattr"));
    if (std::getenv("QUV_ACL_REFUSED") != nullptr && std::strcmp(name, "system.posix_acl_access") == 0) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return next(fd, name, value, size, flags);
}
