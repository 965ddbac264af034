// The operating-system layer: files, the console key, time stamps, and the
// path separators. Nothing above this header includes an OS header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quv::platform {

// True for every character that separates directories in a path on this host.
bool is_separator(char c);

// Opens an existing file for reading. Returns a handle, or -1 when the name
// cannot be opened or names something that is not a readable file (a directory).
int open_input(const char* name);

// Creates the file, or empties it when it exists, for writing. Returns a
// handle, or -1 on failure.
int open_output(const char* name);

// Reads up to cap bytes. Returns the count, 0 at end of file, -1 on error.
long read_block(int handle, unsigned char* buf, std::size_t cap);

// Writes all len bytes; false when any of them could not be written.
bool write_block(int handle, const unsigned char* buf, std::size_t len);

// Closes the handle; false when the close reported an error.
bool close_handle(int handle);

// True when the handle is an ordinary file (not a device, FIFO, socket).
bool is_regular_file(int handle);

// True when a file with this name exists (a dangling link counts).
bool name_exists(const char* name);

// True when name exists and is the very file open on handle (same device
// and inode, whatever the spelling: ./x, a hard link, a symbolic link).
bool is_same_file(int handle, const char* name);

// Deletes the file that name leads to. A symbolic link is followed and kept:
// the file it points at goes, so no partial file is left under another name.
// The result is not reported.
void remove_name(const char* name);

// Prepares standard output: unbuffered on a terminal, fully buffered otherwise.
void init_console();

// Flushes standard output, then waits for one of the characters in accepted
// from standard input. On a terminal keys are read singly, without echo,
// without Enter, and Ctrl-C is an ordinary key; the terminal mode is restored
// before returning. Returns the accepted character, or -1 when standard input
// ends or cannot be read first.
int wait_for_key(const char* accepted);

// A file's last-write time, as exact as the file system keeps it.
struct FileTime {
    std::int64_t seconds;
    long nanoseconds;
};

enum class StampResult { OK, CANT_OPEN, FAILED };

// Reads the last-write time of the named file through a read-only handle.
StampResult get_file_time(const char* name, FileTime& time);

// Sets the last-write time of the named file through a read-only handle,
// leaving its access time alone.
StampResult set_file_time(const char* name, const FileTime& time);

}  // namespace quv::platform
