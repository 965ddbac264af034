// MDC back to MDT text: note bytes become note names with octave commands,
// and the signature lines disappear.
#pragma once

#include "core/byte_stream.h"

namespace quv {

// Translates an MDC byte stream to MDT. The packed flag has no effect.
// Stops at the end of input, a read error or a failed write.
void translate_mdc_to_mdt(Reader& in, Writer& out, bool packed);
}  // namespace quv
