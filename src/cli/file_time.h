// Gives a file the last-write time of another (the -k option).
#pragma once

#include <string>

#include "convert/status.h"

namespace quv {

// Sets dest_name's last-write time to src_name's. Returns ST_OK,
// ST_CANT_OPEN_IN when the source's time cannot be read, or
// ST_CANT_OPEN_OUT when the destination's cannot be set.
Status copy_file_time(const std::string& dest_name, const std::string& src_name);

}  // namespace quv
