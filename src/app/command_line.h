// What a command line asks for: the options, the input's type and the two
// file names, and the checks on those names. Pure: nothing here touches a
// file or prints.
#pragma once

#include <string>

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
};

// Reads the options "oktcp", the input name and the optional output
// argument; anything after that is a usage error. An output argument ending
// in a separator names a directory.
CommandLine parse_command_line(int argc, const char* const argv[]);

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

}  // namespace quv
