// POSIX: the new output file: this process's descriptors and devices
// written in place, the new unnamed or hidden file, and giving it the name.
#include "platform/platform.h"
#include "platform/internal-posix.h"
#include "platform/internal_output-posix.h"

#include <cerrno>
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quv::platform {

int open_retrying(int dir, const char* name, int flags, mode_t mode)
{
    int fd;
    do {
        fd = ::openat(dir, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The path through which an unnamed file open on fd can be given a name.
std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

namespace {

bool is_no_space(int error) { return error == ENOSPC || error == EDQUOT; }

// A hidden name beside the output's, such as .song.mdc.k3Zq9a: six
// letters of a 64-letter alphabet carry 36 random bits. Cut short so that
// it stays within the file system's limit on a name's length. False when
// the system gives no random bytes: a guessable name is not used.
bool temp_name_for(const std::string& name, std::string& temp)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    static_assert(sizeof letters - 1 == 64, "six letters of six bits each");
    constexpr std::size_t MAX_KEPT = 200;
    unsigned char random[6];
    ssize_t got;
    do {
        got = ::getrandom(random, sizeof random, 0);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof random))
        return false;
    temp.assign(1, '.');
    temp.append(name, 0, MAX_KEPT);
    temp += '.';
    for (unsigned char byte : random)
        temp += letters[byte & 63u];
    return true;
}

constexpr int NAME_ATTEMPTS = 100;

// Creates a new file with a fresh hidden name in dir; -1 with errno set
// when the directory refuses (the name is left empty then).
int create_named(int dir, const std::string& name, mode_t mode, std::string& temp)
{
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        if (!temp_name_for(name, temp))
            break;
        int fd = open_retrying(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            break;
    }
    temp.clear();
    return -1;
}

// True when the unnamed file open on fd may be given a name in dir through
// the descriptor alone (AT_EMPTY_PATH), which the kernel allows a process
// with CAP_DAC_READ_SEARCH, and newer kernels the file's own opener.
bool may_link_descriptor(int fd, int dir)
{
#ifdef AT_EMPTY_PATH
    return ::linkat(fd, "", dir, ".", AT_EMPTY_PATH) != 0 && errno == EEXIST;
#else
    (void)fd;
    (void)dir;
    return false;
#endif
}

// Creates a file with no name in dir, to be named when finished. -1 with
// errno EOPNOTSUPP when the file system does not allow that, or /proc is
// missing and the descriptor may not be linked; with the cause otherwise.
int create_unnamed(int dir, mode_t mode)
{
#ifdef O_TMPFILE
    int fd = open_retrying(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0) {
        if (errno == EISDIR || errno == EINVAL)
            errno = EOPNOTSUPP;
        return -1;
    }
    // It is named through /proc; without it, by its descriptor alone where
    // this process may (a link to "." is then refused as taken, not as
    // forbidden); otherwise a hidden name instead.
    if (::access(descriptor_path(fd).c_str(), F_OK) != 0 && !may_link_descriptor(fd, dir)) {
        ::close(fd);
        errno = EOPNOTSUPP;
        return -1;
    }
    return fd;
#else
    (void)dir;
    (void)mode;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

// Gives the unnamed file open on fd a name in dir; fails with EEXIST when
// the name is taken. 0 or an errno.
int link_unnamed(int fd, int dir, const std::string& name)
{
    if (::linkat(AT_FDCWD, descriptor_path(fd).c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    int error = errno;
#ifdef AT_EMPTY_PATH
    // No /proc: by the descriptor alone, as create_unnamed found allowed.
    if (error == ENOENT && ::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
#endif
    return error;
}

// True for the errors of a call the file system does not have.
bool not_supported(int error) { return error == EINVAL || error == EPERM || error == ENOSYS || error == EOPNOTSUPP; }

// Moves the hidden name to name in dir only while name is free. 0 or an errno.
int move_if_free(int dir, const std::string& from, const std::string& name)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(dir, from.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
#endif
    // A file system without the flag: a second name, then the first one goes.
    if (::linkat(dir, from.c_str(), dir, name.c_str(), 0) == 0) {
        ::unlinkat(dir, from.c_str(), 0);
        return 0;
    }
    if (!not_supported(errno))
        return errno;
    // Nor hard links (FAT, some FUSE file systems): the name is looked at
    // once more and the plain rename follows at once. A file that takes the
    // name between these two calls is the only one that can be replaced.
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return ::renameat(dir, from.c_str(), dir, name.c_str()) == 0 ? 0 : errno;
}

// A descriptor of this process, written as it is: at its position, with
// its flags, through a copy that shares both.
OpenResult open_descriptor(const OutputPlace& place, int input, OutputFile& file)
{
    int flags = ::fcntl(place.descriptor, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
        return OpenResult::FAILED;
    if (is_input(place.descriptor, input))
        return OpenResult::IS_INPUT;
    struct stat st {};
    if (::fstat(place.descriptor, &st) != 0 || S_ISDIR(st.st_mode))
        return OpenResult::FAILED;
    file.handle = ::fcntl(place.descriptor, F_DUPFD_CLOEXEC, 3);
    file.in_place = true;
    return file.handle >= 0 ? OpenResult::OK : OpenResult::FAILED;
}

// A device, FIFO or terminal, opened where it is, without following a link
// that may have taken its name since.
OpenResult open_device(const OutputPlace& place, int input, OutputFile& file)
{
    int fd = open_retrying(place.dir, place.name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return OpenResult::FAILED;
    if (is_input(fd, input)) {
        ::close(fd);
        return OpenResult::IS_INPUT;
    }
    // A regular file swapped in since is never written in place.
    if (is_regular_file(fd)) {
        ::close(fd);
        return OpenResult::FAILED;
    }
    file.handle = fd;
    file.in_place = true;
    return OpenResult::OK;
}

// False when dir is append-only or immutable: a hidden name made there could
// be neither renamed over the output nor removed again. Asked before one
// is made; true when the system cannot tell.
bool may_remove_names(int dir, OutputFile& file)
{
    if (file.may_remove)
        return true;
    bool refuses = false;
    // Most file systems tell in the directory's status, read through dir itself.
    constexpr std::uint64_t FLAGS = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
    struct statx st {};
    if (::statx(dir, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, 0, &st) == 0 &&
        (st.stx_attributes_mask & FLAGS) == FLAGS) {
        refuses = (st.stx_attributes & FLAGS) != 0;
    } else {
        int fd = open_retrying(dir, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return true;
        int flags = 0;
        refuses = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
        ::close(fd);
    }
    file.may_remove = !refuses;
    return file.may_remove;
}

// Removes the hidden name of the new file, or forgets the unnamed one.
void remove_new_file(const OutputPlace& place, OutputFile& file)
{
    if (!file.temp_name.empty())
        ::unlinkat(place.dir, file.temp_name.c_str(), 0);
    disarm_cleanup();
    if (file.handle >= 0)
        ::close(file.handle);
    file.handle = -1;
    file.temp_name.clear();
    file.unnamed = false;
}

FinishResult failure_of(int error) { return is_no_space(error) ? FinishResult::NO_SPACE : FinishResult::NOT_PLACED; }

// Gives an unnamed new file a hidden name and closes it, so that it can be
// renamed over the output. OK, or the failure (the file removed).
FinishResult name_and_close(const OutputPlace& place, OutputFile& file)
{
#ifdef SYNC_FILE_RANGE_WRITE
    // Some file systems (ext4) write a file's data out when it is renamed over
    // another, which would hold the hidden name in place for milliseconds:
    // the writing is started here, while the file has no name, and not waited for.
    (void)::sync_file_range(file.handle, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    if (!may_remove_names(place.dir, file)) {
        remove_new_file(place, file);
        return FinishResult::NOT_PLACED;
    }
    int error = EEXIST;
    for (int attempt = 0; attempt < NAME_ATTEMPTS && error == EEXIST; ++attempt) {
        std::string temp;
        if (!temp_name_for(place.name, temp))
            break;
        SignalsHeld held;
        error = link_unnamed(file.handle, place.dir, temp);
        if (error == 0) {
            file.temp_name = temp;
            arm_cleanup(REMOVE_NEW_FILE, place.dir, file.temp_name);
        }
    }
    if (error != 0) {
        remove_new_file(place, file);
        return failure_of(error);
    }
    file.unnamed = false;
    bool closed = ::close(file.handle) == 0;
    file.handle = -1;
    if (!closed) {
        remove_new_file(place, file);
        return FinishResult::WRITE_FAILED;
    }
    return FinishResult::OK;
}

// A name the new file could not take: NAME_TAKEN when another file has it
// (the new file kept, for the question), else the failure (the file removed).
FinishResult name_refused(const OutputPlace& place, OutputFile& file, int error)
{
    if (error == EEXIST)
        return FinishResult::NAME_TAKEN;
    remove_new_file(place, file);
    return failure_of(error);
}

// Gives the finished new file the name while nothing has it. OK, NAME_TAKEN
// (the file kept), or the failure (the file removed).
FinishResult place_if_free(const OutputPlace& place, OutputFile& file)
{
    if (!file.unnamed) {
        int error = move_if_free(place.dir, file.temp_name, place.name);
        if (error != 0)
            return name_refused(place, file, error);
        file.temp_name.clear();
        disarm_cleanup();
        return FinishResult::OK;
    }
    struct stat written {};
    bool known = ::fstat(file.handle, &written) == 0;
    int error = link_unnamed(file.handle, place.dir, place.name);
    if (error != 0)
        return name_refused(place, file, error);
    bool closed = ::close(file.handle) == 0;
    file.handle = -1;
    file.unnamed = false;
    if (closed)
        return FinishResult::OK;
    // Some file systems report a failed write only at close: the name goes
    // again, if it still leads to what was written.
    struct stat named {};
    if (known && ::fstatat(place.dir, place.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_inode(written, named))
        ::unlinkat(place.dir, place.name.c_str(), 0);
    return FinishResult::WRITE_FAILED;
}

}  // namespace

OpenResult open_output(const OutputPlace& place, int input, OutputFile& file)
{
    if (place.descriptor >= 0)
        return open_descriptor(place, input, file);
    if (place.device)
        return open_device(place, input, file);
    struct stat old {};
    bool exists = id_at(place, old).exists;
    if (exists && S_ISDIR(old.st_mode))
        return OpenResult::FAILED;
    // A device, FIFO or terminal is never renamed over.
    if (exists && !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode))
        return open_device(place, input, file);

    // A link found here took the name after it was resolved: it is replaced
    // as a name, like a missing file, but only with consent at the end.
    bool replaces_file = exists && S_ISREG(old.st_mode);
    // A file this process may not write is not replaced either.
    if (replaces_file && ::faccessat(place.dir, place.name.c_str(), W_OK, AT_EACCESS) != 0)
        return OpenResult::FAILED;
    // What is there is renamed over by a hidden name.
    if (exists && !may_remove_names(place.dir, file))
        return OpenResult::FAILED;
    mode_t mode = replaces_file ? 0600 : 0666;
    int fd = create_unnamed(place.dir, mode);
    if (fd >= 0) {
        file.unnamed = true;
    } else if (errno == EOPNOTSUPP) {
        if (!may_remove_names(place.dir, file))
            return OpenResult::FAILED;
        // A signal between the creation and the arming would leave the file.
        SignalsHeld held;
        fd = create_named(place.dir, place.name, mode, file.temp_name);
        if (fd >= 0)
            arm_cleanup(REMOVE_NEW_FILE, place.dir, file.temp_name);
    }
    if (fd < 0)
        return is_no_space(errno) ? OpenResult::NO_SPACE : OpenResult::FAILED;
    if (replaces_file)
        take_attributes(place, fd, old);
    file.handle = fd;
    return OpenResult::OK;
}

FinishResult finish_output(const OutputPlace& place, OutputFile& file, bool replace_any)
{
    if (file.in_place) {
        bool closed = ::close(file.handle) == 0;
        file.handle = -1;
        return closed ? FinishResult::OK : FinishResult::WRITE_FAILED;
    }
    // A named new file is closed first: a failure there is a write error.
    if (!file.unnamed && file.handle >= 0) {
        bool closed = ::close(file.handle) == 0;
        file.handle = -1;
        if (!closed) {
            remove_new_file(place, file);
            return FinishResult::WRITE_FAILED;
        }
    }
    // Each round meets the name changed by another process; they end in time.
    for (int round = 0; round < NAME_ATTEMPTS; ++round) {
        struct stat now_st {};
        FileId now = id_at(place, now_st);
        if (!now.exists) {
            FinishResult placed = place_if_free(place, file);
            // Taken just now: looked at again.
            if (placed == FinishResult::NAME_TAKEN)
                continue;
            return placed;
        }
        if (S_ISDIR(now_st.st_mode) || (!S_ISREG(now_st.st_mode) && !S_ISLNK(now_st.st_mode))) {
            remove_new_file(place, file);
            return FinishResult::NOT_PLACED;
        }
        if (!replace_any && !same_id(now, place.looked_at))
            return FinishResult::NAME_TAKEN;
        if (file.unnamed) {
            FinishResult named = name_and_close(place, file);
            if (named != FinishResult::OK)
                return named;
        }
        // Looked at once more just before the rename: the window left is
        // the time between these two calls.
        if (!replace_any && !same_id(id_at(place, now_st), place.looked_at))
            return FinishResult::NAME_TAKEN;
        if (::renameat(place.dir, file.temp_name.c_str(), place.dir, place.name.c_str()) != 0) {
            int error = errno;
            remove_new_file(place, file);
            return failure_of(error);
        }
        file.temp_name.clear();
        disarm_cleanup();
        return FinishResult::OK;
    }
    remove_new_file(place, file);
    return FinishResult::NOT_PLACED;
}

void discard_output(const OutputPlace& place, OutputFile& file)
{
    if (file.in_place) {
        if (file.handle >= 0)
            ::close(file.handle);
        file.handle = -1;
        return;
    }
    remove_new_file(place, file);
}

}  // namespace quv::platform
