#include "app/command_line.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "app/getopt.h"
#include "platform/platform.h"

namespace quv {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool is_valid_utf8(std::string_view name)
{
    for (std::size_t i = 0; i < name.size();) {
        auto lead = static_cast<unsigned char>(name[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
        if (length == 0 || name.size() - i < length)
            return false;
        auto second = static_cast<unsigned char>(name[i + 1]);
        unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
        unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
        if (second < low || second > high)
            return false;
        for (std::size_t k = 2; k < length; ++k)
            if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// The two bytes of a Shift-JIS double-byte character.
bool is_shift_jis_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

bool is_shift_jis_trail(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

// Where the last separator is, or npos.
std::size_t last_separator(std::string_view path)
{
    bool in_pairs = platform::shift_jis_names() && !is_valid_utf8(path);
    std::size_t found = std::string_view::npos;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (in_pairs && i + 1 < path.size() && is_shift_jis_lead(static_cast<unsigned char>(path[i])) &&
            is_shift_jis_trail(static_cast<unsigned char>(path[i + 1]))) {
            ++i;  // the character's second byte, never a separator
            continue;
        }
        if (platform::is_separator(path[i]))
            found = i;
    }
    return found;
}

FileType type_from_name(std::string_view name)
{
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return NONE;
    std::string_view extension = name.substr(dot + 1);
    if (equal_ignoring_case(extension, "mdt"))
        return MDT;
    if (equal_ignoring_case(extension, "mdc"))
        return MDC;
    return NONE;
}

// The output name ends in a separator: the input's last component goes after
// it, with its extension replaced.
void join_input_name(CommandLine& line)
{
    std::string name = line.in_name.substr(last_component_start(line.in_name));
    set_extension(name, line.type);
    line.out_name += name;
    line.out_as_typed = false;
}

// The input name, its type (unless an option gave it) and the output name,
// from the output argument when there is one (out_arg), else from the input.
void name_files(CommandLine& line, std::string_view in_name, const std::string_view* out_arg)
{
    line.in_name = in_name;
    if (line.type == NONE) {
        line.type = type_from_name(line.in_name);
        if (line.type == NONE) {
            line.status = ST_UNKNOWN_TYPE;
            return;
        }
    }
    if (out_arg == nullptr) {
        line.out_name = line.in_name;
        set_extension(line.out_name, line.type);
        return;
    }
    line.out_name = *out_arg;
    line.out_as_typed = true;
    if (ends_in_separator(line.out_name))
        join_input_name(line);
}

// The operands from first on. An input's wildcards are expanded where no
// shell has done it (Windows); the output argument is taken as typed.
std::vector<std::string_view> read_operands(int argc, const char* const argv[], int first)
{
    std::vector<std::string_view> operands;
    for (int i = first; i < argc && argv[i] != nullptr; ++i) {
        bool is_input = i == first || i < argc - 1;
        if (!is_input || !platform::expand_wildcard(argc, argv, i, operands))
            operands.emplace_back(argv[i]);
    }
    return operands;
}

}  // namespace

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
        [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::string fold_name_case(std::string_view name)
{
    bool in_pairs = platform::shift_jis_names() && !is_valid_utf8(name);
    std::string folded(name);
    for (std::size_t i = 0; i < folded.size(); ++i) {
        if (in_pairs && i + 1 < folded.size() && is_shift_jis_lead(static_cast<unsigned char>(folded[i])) &&
            is_shift_jis_trail(static_cast<unsigned char>(folded[i + 1]))) {
            ++i;  // a character's second byte is no letter
            continue;
        }
        folded[i] = ascii_lower(folded[i]);
    }
    return folded;
}

std::size_t last_component_start(std::string_view path)
{
    std::size_t separator = last_separator(path);
    return separator == std::string_view::npos ? 0 : separator + 1;
}

bool ends_in_separator(std::string_view name) { return !name.empty() && last_separator(name) == name.size() - 1; }

void set_extension(std::string& path, FileType type)
{
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < last_component_start(path)) {
        path += '.';
        dot = path.size() - 1;
    }
    path.replace(dot + 1, std::string::npos, type == MDT ? "mdc" : "mdt");
}

CommandLine parse_command_line(int argc, const char* const argv[])
{
    CommandLine line;
    if (argc > 1 && argv[1] != nullptr) {
        std::string_view first = argv[1];
        if (first == "--help")
            line.request = Request::HELP;
        if (first == "--version")
            line.request = Request::VERSION;
        if (line.request != Request::CONVERT)
            return line;
    }

    reset_getopt();
    for (int option; (option = getopt(argc, argv, "oktcp")) != -1;) {
        switch (option) {
        case 'o': line.overwrite = true; break;
        case 'k': line.keep_time = true; break;
        case 'p': line.packed = true; break;
        case 't': line.type = MDT; break;
        case 'c': line.type = MDC; break;
        default: line.status = ST_USAGE; return line;
        }
    }
    // An input name and at most one output argument, or several inputs and
    // an output directory.
    std::vector<std::string_view> operands = read_operands(argc, argv, optind);
    if (operands.empty()) {
        line.status = ST_USAGE;
        return line;
    }
    if (operands.size() >= 3) {
        line.out_dir = operands.back();
        operands.pop_back();
        line.inputs = std::move(operands);
        return line;
    }
    name_files(line, operands[0], operands.size() == 2 ? &operands[1] : nullptr);
    return line;
}

CommandLine batch_entry(const CommandLine& line, std::string_view input, char separator)
{
    CommandLine entry;
    entry.overwrite = line.overwrite;
    entry.keep_time = line.keep_time;
    entry.packed = line.packed;
    entry.type = line.type;
    std::string_view out_dir = line.out_dir;
    name_files(entry, input, &out_dir);
    // The batch has found the last operand to be a directory, once for all.
    if (entry.status == ST_OK && entry.out_as_typed)
        put_output_in_directory(entry, separator);
    return entry;
}

void put_output_in_directory(CommandLine& line, char separator)
{
    line.out_name += separator;
    join_input_name(line);
}

Status check_names(const CommandLine& line, bool names_one_file)
{
    if (equal_ignoring_case(line.in_name, line.out_name) || names_one_file)
        return ST_SAME_NAME;
    // A derived name always has the new extension: only a name as typed can
    // have the old one.
    std::string_view out_name = line.out_name;
    if (type_from_name(out_name.substr(last_component_start(line.out_name))) == line.type)
        return ST_CANT_OPEN_OUT;
    return ST_OK;
}

}  // namespace quv
