#include "app/console_text.h"

#include <algorithm>

#include "platform/platform.h"

namespace quv {

namespace {

constexpr std::string_view OVERWRITE_QUESTION = " is already existent. over write? (y/n) ";

// Console text that cannot be shown is no reason to fail the conversion.
void write_text(std::FILE* stream, std::string_view text) { platform::write_console(stream, text); }

// A control byte as a terminal is to show it.
char shown_on_terminal(char c)
{
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F ? '?' : c;
}

}  // namespace

std::string terminal_safe(std::string_view name)
{
    std::string shown(name);
    for (char& c : shown)
        c = shown_on_terminal(c);
    return shown;
}

namespace {

ProgressLine on_stderr() { return {stderr, platform::stderr_is_terminal()}; }

ProgressLine on_stdout() { return {stdout, platform::stdout_is_terminal()}; }

}  // namespace

int ask_to_overwrite(const std::string& out_name)
{
    // Asked where the progress line goes: never into the output's data.
    ProgressLine line = platform::names_standard_output(out_name.c_str()) ? on_stderr() : on_stdout();
    std::string shown = terminal_safe(out_name) + std::string(OVERWRITE_QUESTION);
    write_text(line.stream, line.terminal ? shown : out_name + std::string(OVERWRITE_QUESTION));
    platform::show_on_key_terminal(line.stream, shown.data(), shown.size());

    // Once standard input has ended at a question it is not read again:
    // every later question of the run ends at once.
    static bool input_ended = false;
    int key = input_ended ? -1 : platform::wait_for_key("yYnN", line.stream, shown);
    input_ended = key < 0;
    write_text(line.stream, "\n");
    platform::show_on_key_terminal(line.stream, "\n", 1);
    return key;
}

ProgressLine start_progress_line(int out_handle, const std::string& out_name)
{
    return platform::is_standard_output(out_handle, out_name.c_str()) ? on_stderr() : on_stdout();
}

// Shown a piece at a time through a buffer of its own: the output file is
// open by now, and nothing may be allocated any more.
void show_name(const ProgressLine& line, std::string_view name)
{
    if (!line.terminal) {
        write_text(line.stream, name);
        return;
    }
    char piece[256];
    while (!name.empty()) {
        std::size_t len = std::min(name.size(), sizeof piece);
        for (std::size_t i = 0; i < len; ++i)
            piece[i] = shown_on_terminal(name[i]);
        write_text(line.stream, std::string_view(piece, len));
        name.remove_prefix(len);
    }
}

void show_text(const ProgressLine& line, std::string_view text) { write_text(line.stream, text); }

}  // namespace quv
