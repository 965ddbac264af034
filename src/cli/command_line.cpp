/*
 * Turns the argument vector into a CommandLine in a fixed order. Scanning the options leaves
 * optind at the input name; the input's type is settled next, because the output's extension
 * follows from it. A failure returns early with the later fields unset, so a caller must look at
 * status before using the names.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <string_view>

#include "cli/getopt.h"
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
    // The distance from rend is the index just after the last separator: where '/' separates, 4
    // for "dir/a.mdt", and 0 when there is none.
    auto sep = std::find_if(path.rbegin(), path.rend(), platform::is_separator);
    return static_cast<std::size_t>(path.rend() - sep);
}

FileType type_from_name(const std::string& name)
{
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return NONE;
    std::string_view extension = std::string_view(name).substr(dot + 1);
    if (equal_ignoring_case(extension, "mdt"))
        return MDT;
    if (equal_ignoring_case(extension, "mdc"))
        return MDC;
    return NONE;
}

}  // namespace

void set_extension(std::string& path, FileType type)
{
    std::size_t dot = path.rfind('.');
    // A dot before the last component belongs to a directory: "v1.2/song" must become
    // "v1.2/song.mdc", not "v1.mdc".
    if (dot == std::string::npos || dot < last_component_start(path)) {
        path += '.';
        dot = path.size() - 1;
    }
    path.replace(dot + 1, std::string::npos, type == MDT ? "mdc" : "mdt");
}

CommandLine parse_command_line(int argc, const char* const argv[])
{
    CommandLine line;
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
    if (optind >= argc || argv[optind] == nullptr) {
        line.status = ST_USAGE;
        return line;
    }

    line.in_name = argv[optind];
    // An explicit -t or -c, the later one winning, overrides whatever extension the name has.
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
        // With '/' as separator, input "in/a.mdt" and output "out/" give "out/a.mdt" and then
        // "out/a.mdc".
        if (!line.out_name.empty() && platform::is_separator(line.out_name.back())) {
            line.out_name += line.in_name.substr(last_component_start(line.in_name));
            set_extension(line.out_name, line.type);
        }
    }

    // Only spellings are compared: "./a.mdt" and "a.mdt" count as different here.
    if (equal_ignoring_case(line.in_name, line.out_name))
        line.status = ST_SAME_NAME;
    return line;
}

}  // namespace quv
