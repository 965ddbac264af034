// The operating-system layer: files, the console key, time stamps, and the
// path separators. Nothing above this header includes an OS header.
// Each job has its twins, -posix and -win32: files (standard handles, reading
// and writing, time stamps), console (console text and the question),
// signals (the clean-up at a fatal signal), operands (the wildcards of the
// command line), and the output in three: output_place (where it goes),
// output_attributes (what it keeps of the old file) and output_file (the new
// file and its name).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace quv::platform {

// True for every character that separates directories in a path on this host.
bool is_separator(char c);

// The separator put between a directory and a name joined to it.
char directory_separator();

// True when a name that is not valid UTF-8 is read in Shift-JIS characters
// when its separators are looked for, so that a 0x5C that is a character's
// second byte is not taken for a backslash. POSIX: names are the bytes
// an old archive unpacked to. Windows: false, names are Unicode there.
bool shift_jis_names();

// Windows, where no shell expands wildcards: when the operand argv[index]
// holds '*' or '?', none of it quoted on the command line, and names match
// it, appends those names (the pattern's directory part as typed, then each
// name found, "." and ".." left out, sorted ignoring case) and returns true;
// they live until the process ends. Otherwise, and always on POSIX, where
// the shell has done it, returns false: the operand stays as typed.
bool expand_wildcard(int argc, const char* const argv[], int index, std::vector<std::string_view>& names);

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

// True when both names lead to one existing file (the same device and
// inode), whatever their spelling: ./x, a hard link, a symbolic link.
bool names_same_file(const char* a, const char* b);

// Which file a name held: consent to replace is given for a file, not a name.
struct FileId {
    bool exists = false;
    std::uint64_t volume = 0;  // POSIX: device; Windows: volume serial
    std::uint64_t index = 0;   // POSIX: inode; Windows: file index
    // POSIX: the inode's change time, so that a number freed and used
    // again for another file is not taken for the same file.
    std::int64_t changed_seconds = 0;
    long changed_nanoseconds = 0;
};

// The file a name leads to now, symbolic links followed: volume and index
// only. exists is false when the name leads to nothing.
FileId file_named(const char* name);

// Where the output goes, found once before anything is written: symbolic
// links are followed to the file they lead to, and from then on only that
// file's directory and its name there are used, so a link or a directory
// swapped in later cannot redirect the writing.
struct OutputPlace {
    int dir = -1;      // POSIX: the directory, open; unused on Windows
    std::string name;  // POSIX: the name in dir; Windows: the full path
    // POSIX: the name leads to a device, FIFO or socket, written in place.
    bool device = false;
    // POSIX: the name leads to one of this process's own open descriptors
    // (/dev/stdout, /dev/fd/N): it is written through that descriptor,
    // never reopened. -1 otherwise.
    int descriptor = -1;
    // What the name held when it was found (nothing, or that file).
    FileId looked_at;
    OutputPlace() = default;
    ~OutputPlace();
    OutputPlace(const OutputPlace&) = delete;
    OutputPlace& operator=(const OutputPlace&) = delete;
};

// Finds the place for the output name, walking it one name at a time.
// False when its directory cannot be opened (it is missing, or the name is
// empty), its links form a loop, any link on the way (to a directory of the
// path or to the output) is one the system itself would not follow (planted
// by another user in a sticky world-writable directory), or the links do not
// lead where the system would go. A link that spells /proc/self/fd/N where
// /proc is missing leads to descriptor N.
bool find_output_place(const char* name, OutputPlace& place);

// Takes what the place's name holds now as the file consented to.
void note_output_place(OutputPlace& place);

// True when the place holds the very file open on handle (same device and
// inode, whatever the spelling: ./x, a hard link, a symbolic link).
bool is_same_file(int handle, const OutputPlace& place);

// The output being written. A regular file, or a name not yet taken, gets a
// new file of its own, which takes the name only when finished: unnamed
// where the system allows (nothing is left of it if the process dies),
// otherwise a hidden name beside the output's. A device, FIFO, terminal or
// descriptor of this process is written where it is.
struct OutputFile {
    int handle = -1;
    std::string temp_name;  // the new file's hidden name, when it has one
    bool unnamed = false;   // a new file with no name yet
    bool in_place = false;  // a device or descriptor, written where it is
    // POSIX: the directory was found to let a hidden name be removed again.
    bool may_remove = false;
};

enum class OpenResult { OK, FAILED, NO_SPACE, IS_INPUT };

// Opens the output for writing. A new file gets the old one's permission
// bits, its owner and group where they may be set (the group alone where
// the owner cannot be), its access control list and extended attributes
// where they may be set, and never more access than the old one gave: with
// the old group lost, the group bits and the list's entries for it are
// cleared, and group bits are no wider than a list that could not be kept
// allowed. With no old file, 0666 less the umask. A directory that is
// append-only or immutable, where a hidden name would stay, gives FAILED
// before one is made. An old file this process may not write is not replaced (FAILED).
// A regular file is never written in place: when no new file can be made,
// NO_SPACE when the cause is space, quota or inodes, FAILED for any other.
// A fatal signal from here until finish_output or discard_output removes
// what was created. IS_INPUT: the open file is the input (nothing was
// changed); FAILED, NO_SPACE: nothing was created.
OpenResult open_output(const OutputPlace& place, int input, OutputFile& file);

enum class FinishResult { OK, WRITE_FAILED, NOT_PLACED, NO_SPACE, NAME_TAKEN };

// Closes the output and gives the new file the output's name. Unless
// replace_any, the name is taken only while it is free or still holds the
// file looked at: NAME_TAKEN otherwise, with the new file kept for another
// call. On any other failure the new file is removed and the old output
// left as it was: WRITE_FAILED when the close reported an error, NO_SPACE
// when the name could not be added for lack of space, NOT_PLACED when it
// could not be taken for another reason.
FinishResult finish_output(const OutputPlace& place, OutputFile& file, bool replace_any);

// Closes the output after a failure and removes what this run made of it.
// A device or descriptor is left alone.
void discard_output(const OutputPlace& place, OutputFile& file);

// From now on, a catchable signal that would end the process first puts the
// terminal back and removes an unfinished output, then ends the process the
// same way. A file size limit makes writes fail instead of killing.
// Signals ignored at start stay ignored.
void init_signals();

// Prepares standard output: unbuffered on a terminal, fully buffered otherwise.
void init_console();

// True when standard output (or standard error) is a terminal.
bool stdout_is_terminal();
bool stderr_is_terminal();

// True when the name leads to the file standard output writes to: a name of
// descriptor 1 (/dev/stdout, /dev/fd/1, /proc/self/fd/1), the same file
// (device and inode), or a terminal as both. Looks at the name only, so it
// holds before the output is opened.
bool names_standard_output(const char* name);

// True when the output open on handle (as name) is the file standard output
// writes to: names_standard_output, or the open file is that file, or a
// terminal as both.
bool is_standard_output(int handle, const char* name);

// Console text (the question, the progress line, messages) is information:
// when its stream fails or its reader has gone (a closed pipe), the text is
// lost and nothing else changes. Neither call ends the process.
void write_console(std::FILE* stream, std::string_view text);

// Writes out what standard output and standard error still hold, the same way.
void flush_console();

// When standard input is a terminal and stream is not, writes text to that
// terminal as well, so that a question shows while its stream goes to a
// file or a pipe. Does nothing otherwise, or when it cannot be written.
void show_on_key_terminal(std::FILE* stream, const char* text, std::size_t len);

// Flushes stream, which shows question, then waits for one of the characters
// in accepted from standard input. On a terminal keys are read singly,
// without echo, without Enter, and Ctrl-C is an ordinary key; the terminal
// mode is restored before returning, and the keys typed after the answer are
// discarded. A stop (SIGTSTP, SIGTTIN, SIGTTOU) while it waits puts the
// terminal's mode back first; on SIGCONT in the foreground the single-key
// mode is set again and question shown again on that terminal. Not on a
// terminal, bytes are read up to the accepted one and no further. Returns
// the accepted character, or -1 when standard input ends or cannot be read
// first.
int wait_for_key(const char* accepted, std::FILE* stream, std::string_view question);

// Discards keys typed at a terminal since a question was answered there, so
// that they do not reach the next program. Call just before the process ends.
void discard_typed_ahead();

// A file's last-write time, as exact as the file system keeps it.
struct FileTime {
    std::int64_t seconds;
    long nanoseconds;
};

// Reads the last-write time of an open file.
bool get_file_time(int handle, FileTime& time);

// Sets the last-write time of a file open for writing, leaving its access
// time alone.
bool set_file_time(int handle, const FileTime& time);

}  // namespace quv::platform
