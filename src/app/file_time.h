// Gives the output the input's last-write time (the -k option).
#pragma once

#include "app/status.h"

namespace quv {

// Sets the last-write time of the output open on out_handle to that of the
// input open on in_handle, before the output takes its name. Only a regular
// file is stamped: with a device or FIFO on either side nothing is done.
// Returns ST_OK, ST_STAMP_NOT_READ or ST_STAMP_NOT_SET.
Status copy_file_time(int out_handle, int in_handle);

}  // namespace quv
