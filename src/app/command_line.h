// What a command line asks for: the options, the input's type and the two
// file names, and the checks on those names. Pure: nothing here touches a
// file or prints.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/status.h"

namespace quv {

enum FileType { NONE = 0, MDT = 1, MDC = 2 };

// --help and --version, taken only as the first argument.
enum class Request { CONVERT, HELP, VERSION };

struct CommandLine {
    Status status = ST_OK;  // ST_OK, ST_USAGE or ST_UNKNOWN_TYPE
    Request request = Request::CONVERT;
    bool overwrite = false;
    bool keep_time = false;
    bool packed = false;
    FileType type = NONE;
    std::string in_name;
    std::string out_name;
    // out_name is the output argument exactly as typed; it may still turn
    // out to name a directory.
    bool out_as_typed = false;
    // Three or more operands: every operand but the last is
    // an input, in order, and the last must name the output directory.
    // in_name and out_name are then left empty: batch_entry fills them in
    // for each input. Each input is argv's own, or a name a wildcard matched.
    std::vector<std::string_view> inputs;
    std::string out_dir;
};

// Reads the options "oktcp", then the operands: an input name and an
// optional output argument, or several inputs and an output directory. On
// Windows the input operands' wildcards are expanded here (see
// platform::expand_wildcard). An output argument ending in a separator
// names a directory.
CommandLine parse_command_line(int argc, const char* const argv[]);

// True when the output argument ends in a separator: it names a directory
// by its form (a Shift-JIS character's second byte is none).
bool ends_in_separator(std::string_view name);

// The command line for one input of several: the options of line, the
// input's type and an output name in line.out_dir, as `quv [options] input
// out_dir` gives when out_dir is a directory. status is ST_UNKNOWN_TYPE when
// the input's type cannot be told.
CommandLine batch_entry(const CommandLine& line, std::string_view input, char separator);

// Takes the output argument as a directory: the input's last component goes
// in it, with its extension replaced.
void put_output_in_directory(CommandLine& line, char separator);

// The checks made before anything is opened: the output name equal to the
// input name, or naming the same file (names_one_file, as the caller found
// on disk) (ST_SAME_NAME), then an output whose last component has the
// extension of the format being read (ST_CANT_OPEN_OUT), as when a glob
// hands quv a second source score as its output.
Status check_names(const CommandLine& line, bool names_one_file = false);

// Replaces the extension of the path's last component ("mdc" for an MDT
// input, "mdt" for an MDC one), adding '.' when it has none.
void set_extension(std::string& path, FileType type);

// Where the path's last component starts: just after its last separator,
// or 0. In a name that is not valid UTF-8, read from the start
// in Shift-JIS characters, a 0x5C that is a character's second byte is no
// separator (where platform::shift_jis_names() says so).
std::size_t last_component_start(std::string_view path);

// The name with its ASCII letters in lower case, for comparing names of
// outputs. In a name that is not valid UTF-8, read in Shift-JIS characters
// as last_component_start reads it, a character's second byte stays as it
// is: 83 41 and 83 61 are two different characters.
std::string fold_name_case(std::string_view name);

// True when two names are equal, ignoring the case of ASCII letters.
bool equal_ignoring_case(std::string_view a, std::string_view b);

}  // namespace quv
