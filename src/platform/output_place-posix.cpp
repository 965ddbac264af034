// POSIX: where the output goes: following the links of its name, this
// process's own descriptors, and which file the name holds.
#include "platform/platform.h"
#include "platform/internal-posix.h"
#include "platform/internal_output-posix.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quv::platform {

OutputPlace::~OutputPlace()
{
    if (dir >= 0)
        ::close(dir);
}

bool same_inode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

namespace {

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

}  // namespace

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

bool is_input(int fd, int input)
{
    struct stat out_st {};
    struct stat in_st {};
    return ::fstat(fd, &out_st) == 0 && ::fstat(input, &in_st) == 0 && same_inode(out_st, in_st);
}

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

}  // namespace quv::platform
