// POSIX: where the output goes: following the links of its name, this
// process's own descriptors, and which file the name holds.
#include "platform/platform.h"
#include "platform/internal-posix.h"
#include "platform/internal_output-posix.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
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

bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

namespace {

// The deepest chain of links followed, as the kernel's own limit.
constexpr int MAX_LINK_HOPS = 40;

// Enough to create, rename and delete in the directory, even one that may not
// be listed; never a link.
constexpr int DIRECTORY_OPEN = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

int open_directory(int dir, const char* name)
{
    int fd;
    do {
        fd = ::openat(dir, name, DIRECTORY_OPEN);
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

// The descriptor that name in dir stands for when dir is this process's own
// descriptor directory (/proc/self/fd, and so /dev/fd and /dev/stdout); -1
// otherwise. Such an entry is no path to follow: it leads to whatever the
// descriptor holds, a pipe, a memfd or a deleted file included.
int own_descriptor(int dir, const std::string& name)
{
    if (!is_decimal_number(name))
        return -1;
    struct stat dir_st {};
    struct stat own {};
    bool ours =
        ::fstat(dir, &dir_st) == 0 && ((::stat("/proc/self/fd", &own) == 0 && same_inode(dir_st, own)) ||
                                          (::stat("/proc/thread-self/fd", &own) == 0 && same_inode(dir_st, own)));
    if (!ours)
        return -1;
    int fd = std::stoi(name);
    return ::fcntl(fd, F_GETFD) == -1 ? -1 : fd;
}

// The descriptor that a link's path names when it spells one of this
// process's own in /proc (/dev/stdout leads to /proc/self/fd/1) and /proc is
// not there to follow it; -1 otherwise.
int descriptor_without_proc(const std::string& path)
{
    for (const char* own : {"/proc/self/fd/", "/proc/thread-self/fd/"}) {
        std::string prefix = own;
        if (path.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string number = path.substr(prefix.size());
        if (!is_decimal_number(number) || ::access("/proc/self/fd", F_OK) == 0)
            return -1;
        int fd = std::stoi(number);
        return ::fcntl(fd, F_GETFD) == -1 ? -1 : fd;
    }
    return -1;
}

// The kernel's rule for protected symbolic links, whatever the system's own
// setting: a link in a sticky world-writable directory (such as /tmp) is
// followed only when it belongs to the user or to the directory's owner,
// so that no other user can plant one to redirect the writing.
bool may_follow(int dir, const struct stat& link_st)
{
    if (link_st.st_uid == ::geteuid())
        return true;
    struct stat dir_st {};
    if (::fstat(dir, &dir_st) != 0)
        return false;
    constexpr mode_t STICKY_AND_OPEN = S_ISVTX | S_IWOTH;
    return (dir_st.st_mode & STICKY_AND_OPEN) != STICKY_AND_OPEN || dir_st.st_uid == link_st.st_uid;
}

// The names of path, in order; a final '/' adds ".", so that the path must
// end at a directory.
std::deque<std::string> names_of(const std::string& path)
{
    std::deque<std::string> names;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string::npos)
            slash = path.size();
        if (slash > at)
            names.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    if (!path.empty() && path.back() == '/')
        names.emplace_back(".");
    return names;
}

std::string joined(const std::string& first, const std::deque<std::string>& rest)
{
    std::string path = first;
    for (const std::string& name : rest)
        path.append("/").append(name);
    return path;
}

// A directory descriptor of the walk, closed when replaced or left.
struct WalkDir {
    int fd = -1;
    ~WalkDir()
    {
        if (fd >= 0)
            ::close(fd);
    }
    void replace(int next)
    {
        if (fd >= 0)
            ::close(fd);
        fd = next;
    }
};

// The root of this process's file system: through /proc where it can be,
// since an emulator that maps a system root of its own (qemu-user -L) maps
// "/" by its name.
int open_root()
{
    int fd;
    do {
        fd = ::open("/proc/self/root", O_PATH | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd >= 0 ? fd : open_directory(AT_FDCWD, "/");
}

enum class Walked { PLACE, DESCRIPTOR, REFUSED };

// Walks path one name at a time, never letting the system follow a link:
// each link met, in the middle or at the end, is checked by the kernel's
// rule and its own path walked in its place. PLACE with dir open on the
// directory of the last name, and that name in last (which may be missing,
// or "." for a path that ends in '/'); DESCRIPTOR when it leads to one of this
// process's own descriptors; REFUSED for a directory that cannot be opened,
// a loop of links, one too long, or one the rule forbids.
Walked walk_path(const std::string& path, int& dir, std::string& last, int& descriptor, bool& followed)
{
    WalkDir at;
    at.fd = path[0] == '/' ? open_root() : open_directory(AT_FDCWD, ".");
    std::deque<std::string> names = names_of(path);
    int hops = 0;
    followed = false;
    while (at.fd >= 0) {
        if (names.empty())
            names.emplace_back(".");
        std::string name = names.front();
        names.pop_front();
        bool is_last = names.empty();
        if (name == "." && !is_last)
            continue;
        if (is_last) {
            descriptor = own_descriptor(at.fd, name);
            if (descriptor >= 0)
                return Walked::DESCRIPTOR;
        }
        struct stat st {};
        if (::fstatat(at.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (!is_last || errno != ENOENT)
                return Walked::REFUSED;
            // A name not yet taken.
            st.st_mode = 0;
        }
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            ssize_t len = ::readlinkat(at.fd, name.c_str(), target, sizeof target);
            if (++hops > MAX_LINK_HOPS || len <= 0 || static_cast<std::size_t>(len) >= sizeof target ||
                !may_follow(at.fd, st))
                return Walked::REFUSED;
            followed = true;
            std::string next(target, static_cast<std::size_t>(len));
            descriptor = descriptor_without_proc(joined(next, names));
            if (descriptor >= 0)
                return Walked::DESCRIPTOR;
            std::deque<std::string> inner = names_of(next);
            names.insert(names.begin(), inner.begin(), inner.end());
            if (next[0] == '/')
                at.replace(open_root());
            continue;
        }
        if (is_last) {
            last = name;
            dir = at.fd;
            at.fd = -1;
            return Walked::PLACE;
        }
        if (!S_ISDIR(st.st_mode))
            return Walked::REFUSED;
        at.replace(open_directory(at.fd, name.c_str()));
    }
    return Walked::REFUSED;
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
    bool followed = false;
    Walked walked = walk_path(path, place.dir, place.name, place.descriptor, followed);
    if (walked == Walked::REFUSED)
        return false;
    if (walked == Walked::DESCRIPTOR)
        return true;
    struct stat found {};
    bool found_exists = ::fstatat(place.dir, place.name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0;
    // The links must lead where the system itself goes: a link of another
    // process's descriptor (a pipe, a deleted file) is no path to follow.
    struct stat given {};
    if (followed && (::stat(name, &given) == 0) != found_exists)
        return false;
    if (followed && found_exists && !same_inode(given, found))
        return false;
    place.device = found_exists && !S_ISREG(found.st_mode) && !S_ISDIR(found.st_mode);
    if (found_exists)
        place.looked_at = file_id(found);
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
    if (place.descriptor >= 0)
        return is_input(place.descriptor, handle);
    // What the walk found there, its links followed: no link by then.
    struct stat open_st {};
    return place.looked_at.exists && ::fstat(handle, &open_st) == 0 &&
           static_cast<std::uint64_t>(open_st.st_dev) == place.looked_at.volume &&
           static_cast<std::uint64_t>(open_st.st_ino) == place.looked_at.index;
}

}  // namespace quv::platform
