// MDT score to MDC: notes become one byte each, carrying their octave.
#pragma once

#include <string>

#include "convert/byte_stream.h"
#include "convert/conversion_frame.h"
#include "convert/status.h"

namespace quv {

// Translates an MDT byte stream to MDC. When packed, only what the compact
// form needs is kept. Stops at the end of input, a read error or a failed write.
void translate_mdt_to_mdc(Reader& in, Writer& out, bool packed);

// Converts the file in_name to out_name inside the conversion frame.
// stamp, when given, runs on the finished output (the -k option).
Status mdt_to_mdc(const std::string& in_name, const std::string& out_name, bool overwrite,
                  bool packed, StampFn stamp);

}  // namespace quv
