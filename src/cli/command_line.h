// What a command line asks for: the options, the input's type and the two
// file names. Pure: it touches no file and prints nothing.
#pragma once

#include <string>

#include "convert/status.h"

namespace quv {

enum FileType { NONE = 0, MDT = 1, MDC = 2 };

struct CommandLine {
    Status status = ST_OK;  // ST_OK, ST_USAGE, ST_UNKNOWN_TYPE or ST_SAME_NAME
    bool overwrite = false;
    bool keep_time = false;
    bool packed = false;
    FileType type = NONE;
    std::string in_name;
    std::string out_name;
};

// Reads the options "oktcp", the input name and the optional output
// argument. An output argument ending in a separator names a directory.
CommandLine parse_command_line(int argc, const char* const argv[]);

// Replaces the extension of the path's last component ("mdc" for an MDT
// input, "mdt" for an MDC one), adding '.' when it has none.
void set_extension(std::string& path, FileType type);

}  // namespace quv
