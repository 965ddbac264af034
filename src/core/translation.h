// One translation in either direction, chosen here once for the library's
// calls and the program alike.
#pragma once

#include "core/byte_stream.h"
#include "core/cpu_level.h"
#include "core/mdc_to_mdt.h"
#include "core/mdt_to_mdc.h"
#include "quv.h"

namespace quv {

// The work area a translation is lent for its scalar engine. Its owner
// keeps it (in a stream, or one allocation) so that the library's frames
// stay small.
inline constexpr std::size_t ENGINE_SCRATCH_SIZE =
    MDT_ENGINE_SCRATCH > MDC_ENGINE_SCRATCH ? MDT_ENGINE_SCRATCH : MDC_ENGINE_SCRATCH;

// Runs at the level it is made with, whatever is chosen later, in scratch
// of ENGINE_SCRATCH_SIZE bytes that outlives it. Packing applies to MDT to
// MDC only.
class Translation {
public:
    Translation(quv_direction direction, bool packed, CpuLevel level, unsigned char* scratch)
        : direction_(direction), packed_(packed), level_(level), scratch_(scratch)
    {
    }

    // Translates all the reader holds, or up to where the writer pauses; the
    // first call begins the translation.
    void take(Reader& in, Writer& out);
    // Writes what the end of the input leaves.
    void end(Writer& out);

private:
    void begin(Writer& out);

    quv_direction direction_;
    bool packed_;
    CpuLevel level_;
    unsigned char* scratch_;
    bool begun_ = false;
    MdtTranslation mdt_{};
    MdcTranslation mdc_{};
};

// A whole translation at the active level. Stops at the end of input, a
// read error or a failed write.
void translate(quv_direction direction, bool packed, Reader& in, Writer& out, unsigned char* scratch);

}  // namespace quv
