// POSIX: the output file: finding its place, this process's own
// descriptors, links, the new unnamed or hidden file, what it takes of the
// old one, and giving it the name.
#include "platform/platform.h"
#include "platform/internal-posix.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace quv::platform {

OutputPlace::~OutputPlace()
{
    if (dir >= 0)
        ::close(dir);
}

namespace {

bool same_inode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The deepest chain of links followed, as the kernel's own limit.
constexpr int MAX_LINK_HOPS = 40;

// The directory part of path, with its last '/', or "" for a bare name.
std::string directory_part(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

#ifdef O_PATH
// Enough to create, rename and delete in the directory, even one that may not be listed.
constexpr int DIRECTORY_OPEN = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int DIRECTORY_OPEN = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

int open_directory(const std::string& dir)
{
    int fd;
    do {
        fd = ::open(dir.empty() ? "." : dir.c_str(), DIRECTORY_OPEN);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool is_decimal_number(const std::string& text)
{
    // The system's own names for descriptors have no leading zero.
    if (text.empty() || text.size() > 9 || (text.size() > 1 && text[0] == '0'))
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The descriptor that path names when it is an entry of this process's own
// descriptor directory (/proc/self/fd/N, and so /dev/fd/N and /dev/stdout);
// -1 otherwise. Such an entry is no path to follow: it leads to whatever
// the descriptor holds, a pipe, a memfd or a deleted file included.
int own_descriptor(const std::string& path)
{
    std::string dir = directory_part(path);
    std::string last = path.substr(dir.size());
    if (!is_decimal_number(last))
        return -1;
    int dir_fd = open_directory(dir);
    if (dir_fd < 0)
        return -1;
    struct stat dir_st {};
    bool known = ::fstat(dir_fd, &dir_st) == 0;
    ::close(dir_fd);
    struct stat own {};
    bool ours = known && ((::stat("/proc/self/fd", &own) == 0 && same_inode(dir_st, own)) ||
                          (::stat("/proc/thread-self/fd", &own) == 0 && same_inode(dir_st, own)));
    if (!ours)
        return -1;
    int fd = std::stoi(last);
    return ::fcntl(fd, F_GETFD) == -1 ? -1 : fd;
}

// The kernel's rule for protected symbolic links, whatever the system's own
// setting: a link in a sticky world-writable directory (such as /tmp) is
// followed only when it belongs to the user or to the directory's owner,
// so that no other user can plant one to redirect the writing.
bool may_follow(const std::string& link, const struct stat& link_st)
{
    if (link_st.st_uid == ::geteuid())
        return true;
    struct stat dir_st {};
    std::string dir = directory_part(link);
    if (::stat(dir.empty() ? "." : dir.c_str(), &dir_st) != 0)
        return false;
    constexpr mode_t STICKY_AND_OPEN = S_ISVTX | S_IWOTH;
    return (dir_st.st_mode & STICKY_AND_OPEN) != STICKY_AND_OPEN || dir_st.st_uid == link_st.st_uid;
}

enum class Followed { FILE, DESCRIPTOR, REFUSED };

// Follows path while it is a symbolic link; a link to a missing file leads
// to the name that file would have. Stops at an entry of this process's own
// descriptor directory (DESCRIPTOR, with it in descriptor). REFUSED for a
// loop of links, one too long to follow, or one the kernel's rule forbids.
Followed follow_links(std::string& path, int& descriptor)
{
    for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
        descriptor = own_descriptor(path);
        if (descriptor >= 0)
            return Followed::DESCRIPTOR;
        char target[4096];
        ssize_t len = ::readlink(path.c_str(), target, sizeof target);
        if (len < 0)
            return errno != ENAMETOOLONG && errno != ELOOP ? Followed::FILE : Followed::REFUSED;
        struct stat link_st {};
        if (len == 0 || static_cast<std::size_t>(len) >= sizeof target ||
            ::lstat(path.c_str(), &link_st) != 0 || !may_follow(path, link_st))
            return Followed::REFUSED;
        std::string next(target, static_cast<std::size_t>(len));
        if (next[0] == '/')
            path = next;
        else
            path = directory_part(path).append(next);
    }
    return Followed::REFUSED;
}

FileId file_id(const struct stat& st)
{
    FileId id;
    id.exists = true;
    id.volume = static_cast<std::uint64_t>(st.st_dev);
    id.index = static_cast<std::uint64_t>(st.st_ino);
    id.changed_seconds = st.st_ctim.tv_sec;
    id.changed_nanoseconds = st.st_ctim.tv_nsec;
    return id;
}

bool same_id(const FileId& a, const FileId& b)
{
    if (!a.exists || !b.exists)
        return a.exists == b.exists;
    return a.volume == b.volume && a.index == b.index && a.changed_seconds == b.changed_seconds &&
           a.changed_nanoseconds == b.changed_nanoseconds;
}

// What the place's name holds now, links not followed.
FileId id_at(const OutputPlace& place, struct stat& st)
{
    if (::fstatat(place.dir, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    return file_id(st);
}

int open_retrying(int dir, const char* name, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::openat(dir, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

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
        int fd = open_retrying(dir, temp.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            break;
    }
    temp.clear();
    return -1;
}

// The path through which an unnamed file open on fd can be given a name.
std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Creates a file with no name in dir, to be named when finished. -1 with
// errno EOPNOTSUPP when the file system, or a missing /proc, does not
// allow that; with the cause in errno otherwise.
int create_unnamed(int dir, mode_t mode)
{
#ifdef O_TMPFILE
    int fd = open_retrying(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0) {
        if (errno == EISDIR || errno == EINVAL)
            errno = EOPNOTSUPP;
        return -1;
    }
    // It can be named only through /proc: without it, a hidden name instead.
    if (::access(descriptor_path(fd).c_str(), F_OK) != 0) {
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
    // /proc gone since the file was made: what a privileged process may do without it.
    if (error == ENOENT && ::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
#endif
    return error;
}

// Moves the hidden name to name in dir only while name is free. 0 or an errno.
int move_if_free(int dir, const std::string& from, const std::string& name)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(dir, from.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
#endif
    // A file system without the flag: a second name, then the first one goes.
    if (::linkat(dir, from.c_str(), dir, name.c_str(), 0) != 0)
        return errno;
    ::unlinkat(dir, from.c_str(), 0);
    return 0;
}

// --- what the new file takes of the old one ---

// The raw form of an access control list in its extended attribute.
constexpr const char* ACL_ATTRIBUTE = "system.posix_acl_access";
constexpr std::uint16_t ACL_GROUP_OBJ = 0x04;
constexpr std::uint16_t ACL_MASK = 0x10;

// The group bits an ACL really grants the file's group: its group entry,
// limited by its mask. 07 when the list cannot be read.
mode_t acl_group_bits(const unsigned char* value, std::size_t len)
{
    constexpr std::size_t HEADER = 4;
    constexpr std::size_t ENTRY = 8;
    mode_t group = 07;
    mode_t mask = 07;
    for (std::size_t at = HEADER; at + ENTRY <= len; at += ENTRY) {
        auto tag = static_cast<std::uint16_t>(value[at] | (value[at + 1] << 8));
        auto perm = static_cast<mode_t>((value[at + 2] | (value[at + 3] << 8)) & 07);
        if (tag == ACL_GROUP_OBJ)
            group = perm;
        if (tag == ACL_MASK)
            mask = perm;
    }
    return group & mask;
}

// Room for the largest list of names and the largest value the system
// allows, taken before any file is made.
char attribute_names[65536];
unsigned char attribute_value[65536];

// Copies the old file's extended attributes (its access control list among
// them) to the new file open on fd, each where this process may set it.
// Narrows the group bits of mode when an ACL was there but not kept.
void copy_extended_attributes(const OutputPlace& place, int fd, mode_t& mode)
{
    // Read through the directory, without opening the old file.
    std::string old_path = descriptor_path(place.dir) + "/" + place.name;
    ssize_t names_len = ::llistxattr(old_path.c_str(), attribute_names, sizeof attribute_names);
    if (names_len < 0)
        return;
    bool had_acl = false;
    for (ssize_t at = 0; at < names_len;) {
        const char* attribute = attribute_names + at;
        at += static_cast<ssize_t>(std::strlen(attribute)) + 1;
        ssize_t len = ::lgetxattr(old_path.c_str(), attribute, attribute_value, sizeof attribute_value);
        if (len < 0)
            continue;
        bool is_acl = std::strcmp(attribute, ACL_ATTRIBUTE) == 0;
        had_acl = had_acl || is_acl;
        bool kept = ::fsetxattr(fd, attribute, attribute_value, static_cast<std::size_t>(len), 0) == 0;
        if (is_acl && !kept) {
            mode_t group = acl_group_bits(attribute_value, static_cast<std::size_t>(len));
            mode = (mode & ~static_cast<mode_t>(S_IRWXG)) | (group << 3);
        }
    }
    // The directory's default list gave the new file entries the old one did not have.
    if (!had_acl)
        (void)::fremovexattr(fd, ACL_ATTRIBUTE);
}

// The new file takes the old one's owner and group where this process may
// set them, its extended attributes, then its permission bits. Set-user
// and set-group bits are kept only with the owner and group they were given for.
void take_attributes(const OutputPlace& place, int fd, const struct stat& old)
{
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return;
    bool owner_kept = now.st_uid == old.st_uid && now.st_gid == old.st_gid;
    if (!owner_kept)
        owner_kept = ::fchown(fd, old.st_uid, old.st_gid) == 0;
    mode_t mode = old.st_mode & 07777;
    // A failed fchown changes nothing, so now still tells who owns the file.
    if (!owner_kept && now.st_uid != old.st_uid)
        mode &= ~static_cast<mode_t>(S_ISUID);
    if (!owner_kept && now.st_gid != old.st_gid)
        mode &= ~static_cast<mode_t>(S_ISGID);
    copy_extended_attributes(place, fd, mode);
    (void)::fchmod(fd, mode);
}

bool is_input(int fd, int input)
{
    struct stat out_st {};
    struct stat in_st {};
    return ::fstat(fd, &out_st) == 0 && ::fstat(input, &in_st) == 0 && same_inode(out_st, in_st);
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
    int fd = open_retrying(place.dir, place.name.c_str(),
                           O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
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

FinishResult failure_of(int error)
{
    return is_no_space(error) ? FinishResult::NO_SPACE : FinishResult::NOT_PLACED;
}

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

bool names_same_file(const char* a, const char* b)
{
    struct stat a_st {};
    struct stat b_st {};
    return ::stat(a, &a_st) == 0 && ::stat(b, &b_st) == 0 && same_inode(a_st, b_st);
}

bool find_output_place(const char* name, OutputPlace& place)
{
    std::string path = name;
    if (path.empty())
        return false;
    Followed followed = follow_links(path, place.descriptor);
    if (followed == Followed::REFUSED)
        return false;
    if (followed == Followed::DESCRIPTOR)
        return true;
    // The links must lead where the system itself goes: a link of another
    // process's descriptor (a pipe, a deleted file) is no path to follow.
    struct stat given {};
    struct stat found {};
    bool given_exists = ::stat(name, &given) == 0;
    bool found_exists = path == name ? given_exists : ::stat(path.c_str(), &found) == 0;
    if (path != name && (given_exists != found_exists || (given_exists && !same_inode(given, found))))
        return false;
    place.device = given_exists && !S_ISREG(given.st_mode) && !S_ISDIR(given.st_mode);
    std::string dir = directory_part(path);
    place.name = path.substr(dir.size());
    // A name ending in '/' is a directory: the open of the output refuses it.
    if (place.name.empty())
        place.name.push_back('.');
    place.dir = open_directory(dir);
    if (place.dir < 0)
        return false;
    note_output_place(place);
    return true;
}

void note_output_place(OutputPlace& place)
{
    struct stat st {};
    if (place.descriptor < 0 && place.dir >= 0)
        place.looked_at = id_at(place, st);
}

bool is_same_file(int handle, const OutputPlace& place)
{
    struct stat open_st {};
    struct stat named_st {};
    if (place.descriptor >= 0)
        return is_input(place.descriptor, handle);
    return ::fstat(handle, &open_st) == 0 &&
           ::fstatat(place.dir, place.name.c_str(), &named_st, 0) == 0 &&
           same_inode(open_st, named_st);
}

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
    mode_t mode = replaces_file ? 0600 : 0666;
    int fd = create_unnamed(place.dir, mode);
    if (fd >= 0) {
        file.unnamed = true;
    } else if (errno == EOPNOTSUPP) {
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
