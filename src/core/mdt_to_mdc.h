// MDT score to MDC: notes become one byte each, carrying their octave.
#pragma once

#include "core/byte_stream.h"
#include "core/mdt_to_mdc_machine.h"

namespace quv {

// Translates an MDT byte stream to MDC, in pieces: begin once, continue
// over each piece (all the reader holds, or up to where the writer pauses),
// end after the last. When packed, only what the compact form needs is
// kept. It stops at the end of input, a read error or a failed write.
struct MdtTranslation {
    MdtMachine machine;
    MdtChunkFn chunks;       // the level's chunk loop, or null
    unsigned char* scratch;  // MDT_ENGINE_SCRATCH bytes for the scalar engine
};
MdtTranslation begin_mdt_to_mdc(Writer& out, bool packed, CpuLevel level, unsigned char* scratch);
void continue_mdt_to_mdc(MdtTranslation& t, Reader& in, Writer& out);
void end_mdt_to_mdc(const MdtTranslation& t, Writer& out);
}  // namespace quv
