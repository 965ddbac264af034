// What the POSIX output files of the OS layer share among themselves:
// finding the place, the old file's attributes, and the new file.
#pragma once

#include <string>

#include <sys/stat.h>
#include <sys/types.h>

#include "platform/platform.h"

namespace quv::platform {

// True when both are one file (the same device and inode).
bool same_inode(const struct stat& a, const struct stat& b);

// True when both ids name one file, unchanged since (or both none).
bool same_id(const FileId& a, const FileId& b);

// What the place's name holds now, links not followed.
FileId id_at(const OutputPlace& place, struct stat& st);

// True when fd and input are open on one file.
bool is_input(int fd, int input);

// openat, again when a signal cut it short.
int open_retrying(int dir, const char* name, int flags, mode_t mode = 0);

// The path through which an unnamed file open on fd can be given a name.
std::string descriptor_path(int fd);

// The new file open on fd takes the old one's owner and group where this
// process may set them, its extended attributes, then its permission bits.
void take_attributes(const OutputPlace& place, int fd, const struct stat& old);

}  // namespace quv::platform
