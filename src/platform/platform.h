// The operating-system layer: files, the console key, time stamps, and the
// path separators. Nothing above this header includes an OS header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quv::platform {

// True for every character that separates directories in a path on this host.
bool is_separator(char c);

// The separator put between a directory and a name joined to it.
char directory_separator();

// Opens each closed standard handle (input, output, error) on the null
// device, so that no file opened later can take its place and be read as
// the answer to a question or written with console text. Call before
// anything else is opened. False when one could not be opened.
bool open_missing_standard_handles();

// True when the name leads to an existing directory, symbolic links followed.
bool is_directory(const char* name);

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

// True when standard output (or standard error) is a terminal.
bool stdout_is_terminal();
bool stderr_is_terminal();

// True when the output open on handle (as name) is the file standard output
// writes to: the same file, or a terminal as both.
bool is_standard_output(int handle, const char* name);

// When standard input is a terminal and standard output is not, writes text
// to that terminal as well, so that a question shows while standard output
// goes to a file. Does nothing otherwise, or when it cannot be written.
void show_on_key_terminal(const char* text, std::size_t len);

// Flushes standard output, then waits for one of the characters in accepted
// from standard input. On a terminal keys are read singly, without echo,
// without Enter, and Ctrl-C is an ordinary key; the terminal mode is restored
// before returning, and the keys typed after the answer are discarded. Not
// on a terminal, bytes are read up to the accepted one and no further.
// Returns the accepted character, or -1 when standard input ends or cannot
// be read first.
int wait_for_key(const char* accepted);

// Discards keys typed at a terminal since a question was answered there, so
// that they do not reach the next program. Call just before the process ends.
void discard_typed_ahead();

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
