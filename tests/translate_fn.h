// The shape in which the tests, fuzz targets and benchmarks compare the
// converters: the reference loops have it, and the library's translation
// is wrapped in it.
#pragma once

#include "core/byte_stream.h"
#include "core/translation.h"

namespace quv {

using TranslateFn = void (*)(Reader& in, Writer& out, bool packed);

inline void fast_mdt_to_mdc(Reader& in, Writer& out, bool packed)
{
    ByteBlock scratch(ENGINE_SCRATCH_SIZE);
    translate(QUV_MDT_TO_MDC, packed, in, out, scratch.data());
}

// packed is taken and changes nothing, as with the program's -p.
inline void fast_mdc_to_mdt(Reader& in, Writer& out, bool packed)
{
    ByteBlock scratch(ENGINE_SCRATCH_SIZE);
    translate(QUV_MDC_TO_MDT, packed, in, out, scratch.data());
}

}  // namespace quv
