// POSIX: what a new output takes of the old file it replaces: owner,
// group, permission bits, access control list and extended attributes.
#include "platform/platform.h"
#include "platform/internal-posix.h"
#include "platform/internal_output-posix.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace quv::platform {

namespace {

// The raw form of an access control list in its extended attribute: a
// 4-byte version, then 8-byte entries of tag, permissions and id.
constexpr const char* ACL_ATTRIBUTE = "system.posix_acl_access";
constexpr std::size_t ACL_HEADER = 4;
constexpr std::size_t ACL_ENTRY = 8;
constexpr std::uint16_t ACL_GROUP_OBJ = 0x04;
constexpr std::uint16_t ACL_GROUP = 0x08;
constexpr std::uint16_t ACL_MASK = 0x10;

std::uint32_t little_endian(const unsigned char* at, int bytes)
{
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | at[i];
    return value;
}

// The group bits an ACL really grants the file's group: its group entry,
// limited by its mask.
mode_t acl_group_bits(const unsigned char* value, std::size_t len)
{
    mode_t group = 0;
    mode_t mask = 07;
    for (std::size_t at = ACL_HEADER; at + ACL_ENTRY <= len; at += ACL_ENTRY) {
        auto tag = little_endian(value + at, 2);
        auto perm = static_cast<mode_t>(little_endian(value + at + 2, 2) & 07);
        if (tag == ACL_GROUP_OBJ)
            group = perm;
        if (tag == ACL_MASK)
            mask = perm;
    }
    return group & mask;
}

// Takes from an ACL what it gave the old group, which the new file does not
// have: the owning group's entry (now another group's) and entries naming it.
void clear_old_group(unsigned char* value, std::size_t len, gid_t old_group)
{
    for (std::size_t at = ACL_HEADER; at + ACL_ENTRY <= len; at += ACL_ENTRY) {
        auto tag = little_endian(value + at, 2);
        if (tag == ACL_GROUP_OBJ || (tag == ACL_GROUP && little_endian(value + at + 4, 4) == old_group)) {
            value[at + 2] = 0;
            value[at + 3] = 0;
        }
    }
}

// Room for the largest list of names and the largest value the system
// allows, taken before any file is made.
char attribute_names[65536];
unsigned char attribute_value[65536];

// The old file's extended attributes, read through /proc without opening
// it; without /proc, through a descriptor open for reading.
struct OldAttributes {
    std::string path;
    int fd = -1;
    ~OldAttributes()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // The names, as the system lists them; -1 when they cannot be read.
    ssize_t list(const OutputPlace& place)
    {
        path = descriptor_path(place.dir) + "/" + place.name;
        ssize_t len = ::llistxattr(path.c_str(), attribute_names, sizeof attribute_names);
        if (len >= 0 || errno != ENOENT)
            return len;
        fd = open_retrying(place.dir, place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        return fd < 0 ? -1 : ::flistxattr(fd, attribute_names, sizeof attribute_names);
    }
    ssize_t get(const char* name) const
    {
        return fd >= 0 ? ::fgetxattr(fd, name, attribute_value, sizeof attribute_value)
                       : ::lgetxattr(path.c_str(), name, attribute_value, sizeof attribute_value);
    }
};

bool unsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// Copies the old file's extended attributes (its access control list among
// them) to the new file open on fd, each where this process may set it.
// When the old group is not kept, the list gives its entries to nobody. An
// ACL there but not kept leaves the group bits of mode at what it granted;
// attributes that cannot be read at all leave them at nothing.
void copy_extended_attributes(const OutputPlace& place, int fd, gid_t old_group, bool group_kept, mode_t& mode)
{
    OldAttributes old;
    ssize_t names_len = old.list(place);
    bool acl_kept = false;
    if (names_len < 0 && !unsupported(errno))
        mode &= ~static_cast<mode_t>(S_IRWXG);
    for (ssize_t at = 0; at < names_len;) {
        const char* attribute = attribute_names + at;
        at += static_cast<ssize_t>(std::strlen(attribute)) + 1;
        bool is_acl = std::strcmp(attribute, ACL_ATTRIBUTE) == 0;
        ssize_t len = old.get(attribute);
        if (len < 0) {
            if (is_acl)
                mode &= ~static_cast<mode_t>(S_IRWXG);
            continue;
        }
        auto size = static_cast<std::size_t>(len);
        if (is_acl && !group_kept)
            clear_old_group(attribute_value, size, old_group);
        bool kept = ::fsetxattr(fd, attribute, attribute_value, size, 0) == 0;
        if (is_acl && !kept)
            mode = (mode & ~static_cast<mode_t>(S_IRWXG)) | (acl_group_bits(attribute_value, size) << 3);
        acl_kept = acl_kept || (is_acl && kept);
    }
    // The group bits of a file with an ACL are its mask, which stays.
    if (!acl_kept && !group_kept)
        mode &= ~static_cast<mode_t>(S_IRWXG);
    // The directory's default list gave the new file entries the old one did not have.
    if (!acl_kept)
        (void)::fremovexattr(fd, ACL_ATTRIBUTE);
}

}  // namespace

// The new file takes the old one's owner and group where this process may
// set them (the group alone when the owner cannot be), its extended
// attributes, then its permission bits. Set-user and set-group bits are kept
// only with the owner and group they were given for; the old group's bits
// go with it.
void take_attributes(const OutputPlace& place, int fd, const struct stat& old)
{
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return;
    bool owner_kept = now.st_uid == old.st_uid;
    bool group_kept = now.st_gid == old.st_gid;
    if (!owner_kept || !group_kept) {
        if (::fchown(fd, old.st_uid, old.st_gid) == 0)
            owner_kept = group_kept = true;
        else if (!group_kept)
            group_kept = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
    }
    mode_t mode = old.st_mode & 07777;
    if (!owner_kept)
        mode &= ~static_cast<mode_t>(S_ISUID);
    if (!group_kept)
        mode &= ~static_cast<mode_t>(S_ISGID);
    copy_extended_attributes(place, fd, old.st_gid, group_kept, mode);
    (void)::fchmod(fd, mode);
}

}  // namespace quv::platform
