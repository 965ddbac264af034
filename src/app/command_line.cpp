#include "app/command_line.h"

#include <algorithm>
#include <string_view>

#include "app/getopt.h"
#include "platform/platform.h"

namespace quv {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// Where the last path component starts.
std::size_t last_component_start(const std::string& path)
{
    auto sep = std::find_if(path.rbegin(), path.rend(), platform::is_separator);
    return static_cast<std::size_t>(path.rend() - sep);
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
    line.out_name += line.in_name.substr(last_component_start(line.in_name));
    set_extension(line.out_name, line.type);
    line.out_as_typed = false;
}

}  // namespace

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
    // An input name, then at most one output argument.
    int operands = argc - optind;
    if (operands < 1 || operands > 2 || argv[optind] == nullptr) {
        line.status = ST_USAGE;
        return line;
    }

    line.in_name = argv[optind];
    if (line.type == NONE) {
        line.type = type_from_name(line.in_name);
        if (line.type == NONE) {
            line.status = ST_UNKNOWN_TYPE;
            return line;
        }
    }

    ++optind;
    if (optind >= argc || argv[optind] == nullptr) {
        line.out_name = line.in_name;
        set_extension(line.out_name, line.type);
    } else {
        line.out_name = argv[optind];
        line.out_as_typed = true;
        if (!line.out_name.empty() && platform::is_separator(line.out_name.back()))
            join_input_name(line);
    }
    return line;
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
