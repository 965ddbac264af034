// The plain per-byte translation loops that define each direction's output.
// The fast paths in mdt_to_mdc.cpp and mdc_to_mdt.cpp must give the same
// bytes and stop the same way; tests and fuzzers compare against these.
#pragma once

#include "core/byte_stream.h"

namespace quv {

// MDT to MDC, one byte at a time. Same contract as translate() from MDT.
void translate_mdt_to_mdc_reference(Reader& in, Writer& out, bool packed);

// MDC to MDT, one byte at a time. Same contract as translate() from MDC.
void translate_mdc_to_mdt_reference(Reader& in, Writer& out, bool packed);

}  // namespace quv
