/*
 * Reads the source's last-write time before touching the destination, so a failed read leaves the
 * destination's time as it was.
 */
#include "cli/file_time.h"

#include "platform/platform.h"

namespace quv {

Status copy_file_time(const std::string& dest_name, const std::string& src_name)
{
    platform::FileTime time{};
    if (platform::get_file_time(src_name.c_str(), time) != platform::StampResult::OK)
        return ST_CANT_OPEN_IN;
    if (platform::set_file_time(dest_name.c_str(), time) != platform::StampResult::OK)
        return ST_CANT_OPEN_OUT;
    return ST_OK;
}

}  // namespace quv
