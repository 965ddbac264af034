// POSIX: what a new output takes of the old file it replaces: owner,
// group, permission bits, access control list and extended attributes.
#include "platform/platform.h"
#include "platform/internal-posix.h"
#include "platform/internal_output-posix.h"

#include <cstdint>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace quv::platform {

namespace {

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

}  // namespace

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

}  // namespace quv::platform
