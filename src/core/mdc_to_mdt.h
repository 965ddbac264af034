// MDC back to MDT text: note bytes become note names with octave commands,
// and the signature lines disappear.
#pragma once

#include "core/byte_stream.h"
#include "core/mdc_to_mdt_machine.h"

namespace quv {

// Translates an MDC byte stream to MDT, in pieces: begin once, then
// continue over each piece (all the reader holds, or up to where the writer
// pauses). It stops at the end of input, a read error or a failed write.
// The end of the input leaves nothing to write: a comment's held-back
// opening is dropped.
struct MdcTranslation {
    MdcMachine machine;
    MdcKernels kernels;      // the level's chunk loops, or nulls
    unsigned char* scratch;  // MDC_ENGINE_SCRATCH bytes for the scalar engine
};
MdcTranslation begin_mdc_to_mdt(CpuLevel level, unsigned char* scratch);
void continue_mdc_to_mdt(MdcTranslation& t, Reader& in, Writer& out);
}  // namespace quv
