// MDC back to MDT text: note bytes become note names with octave commands,
// and the signature lines disappear.
#pragma once

#include <string>

#include "convert/byte_stream.h"
#include "convert/conversion_frame.h"
#include "convert/status.h"

namespace quv {

// Translates an MDC byte stream to MDT. The packed flag has no effect.
// Stops at the end of input, a read error or a failed write.
void translate_mdc_to_mdt(Reader& in, Writer& out, bool packed);

// Converts the file in_name to out_name inside the conversion frame.
// stamp, when given, runs on the finished output (the -k option).
Status mdc_to_mdt(const std::string& in_name, const std::string& out_name, bool overwrite,
                  StampFn stamp);

}  // namespace quv
