// The two directions of the program, each a translation run in the frame.
#pragma once

#include <string>

#include "app/conversion_frame.h"
#include "app/status.h"

namespace quv {

// Converts the MDT file in_name to MDC in out_name (packed when asked).
// stamp, when given, runs on the finished output (the -k option).
Status mdt_to_mdc(const std::string& in_name, const std::string& out_name, bool overwrite, bool packed, StampFn stamp);

// Converts the MDC file in_name back to MDT in out_name.
Status mdc_to_mdt(const std::string& in_name, const std::string& out_name, bool overwrite, StampFn stamp);

}  // namespace quv
