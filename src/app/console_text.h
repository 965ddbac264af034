// The conversion frame's text on the console: the overwrite question and
// the progress line. A name reaches a terminal with its control bytes shown
// as '?', so that a file name cannot send the terminal commands; into a file
// or a pipe it goes byte for byte.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace quv {

// The name as a terminal is to show it: bytes below 0x20 and 0x7F become
// '?'; bytes of 0x80 and above stay, so that Shift-JIS and UTF-8 names show.
std::string terminal_safe(std::string_view name);

// Asks whether out_name may be replaced, where the progress line would go
// (standard output, or standard error when out_name is standard output's
// file), and also on the terminal the key comes from when that stream is not
// a terminal. Returns 'y', 'Y', 'n' or 'N', or -1 when standard input ends
// first; after that, -1 at once for every later question.
int ask_to_overwrite(const std::string& out_name);

// Where the progress line goes: standard output, or standard error when the
// output file is standard output itself, so that the line never mixes with
// the data.
struct ProgressLine {
    std::FILE* stream;
    bool terminal;
};

ProgressLine start_progress_line(int out_handle, const std::string& out_name);

// Writes a name, made terminal-safe when the line goes to a terminal.
void show_name(const ProgressLine& line, std::string_view name);

// Writes the line's fixed text (the marks and the line feed).
void show_text(const ProgressLine& line, std::string_view text);

}  // namespace quv
