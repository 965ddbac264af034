// MDT score to MDC: notes become one byte each, carrying their octave.
#pragma once

#include "core/byte_stream.h"

namespace quv {

// Translates an MDT byte stream to MDC. When packed, only what the compact
// form needs is kept. Stops at the end of input, a read error or a failed write.
void translate_mdt_to_mdc(Reader& in, Writer& out, bool packed);
}  // namespace quv
