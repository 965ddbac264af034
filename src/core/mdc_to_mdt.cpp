// The MDC to MDT driver loop. It gives exactly the bytes of
// translate_mdc_to_mdt_reference, but works on the reader's and writer's
// blocks directly: the rest of a comment line goes by memchr and one block
// copy, and where the CPU level has chunk loops the text outside comments
// goes a chunk at a time, with comment lines met on the way copied in the
// same loop. Everything else takes the scalar engine
// (mdc_to_mdt_engine.cpp).
#include "core/mdc_to_mdt.h"

#include "core/comment_line.h"
#include "core/mdc_to_mdt_machine.h"

namespace quv {

namespace {

void finish_line(MdcMachine& m, Reader& in, Writer& out)
{
    if (put_line_rest(in, out, !m.suppress)) {
        m.col = 0;
        m.suppress = false;
    }
}

}  // namespace

MdcTranslation begin_mdc_to_mdt(CpuLevel level, unsigned char* scratch)
{
    return MdcTranslation{MdcMachine{}, mdc_kernels(level), scratch};
}

void continue_mdc_to_mdt(MdcTranslation& t, Reader& in, Writer& out)
{
    MdcMachine& m = t.machine;
    const MdcKernels kernels = t.kernels;
    while (!out.failed && !out.paused && has_unread(in)) {
        if (in_line_body(m)) {
            finish_line(m, in, out);
            continue;
        }
        if (kernels.chunks != nullptr && m.col == 0 && in.end - in.pos >= MDC_CHUNK &&
            (room(out) >= MDC_CHUNK_OUT ? kernels.chunks(m, in, out) : kernels.via_scratch(m, in, out)))
            continue;
        // Behind chunk kernels only a tail or a comment's opening bytes;
        // alone, the whole block.
        mdc_engine_bytes(m, in, out, kernels.chunks != nullptr ? MDC_CHUNK : in.end - in.pos, t.scratch);
    }
}

}  // namespace quv
