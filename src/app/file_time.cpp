#include "app/file_time.h"

#include "platform/platform.h"

namespace quv {

Status copy_file_time(int out_handle, int in_handle)
{
    // A device or FIFO has no time of its own content to pass on or take.
    if (!platform::is_regular_file(in_handle) || !platform::is_regular_file(out_handle))
        return ST_OK;
    platform::FileTime time{};
    if (!platform::get_file_time(in_handle, time))
        return ST_STAMP_NOT_READ;
    if (!platform::set_file_time(out_handle, time))
        return ST_STAMP_NOT_SET;
    return ST_OK;
}

}  // namespace quv
