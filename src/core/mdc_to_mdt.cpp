// The MDC to MDT driver loop. It gives exactly the bytes of
// translate_mdc_to_mdt_reference, but works on the reader's and writer's
// blocks directly: the rest of a comment line goes by memchr and one block
// copy, and where the CPU level has chunk loops the text outside comments
// goes a chunk at a time, with comment lines met on the way copied in the
// same loop. Everything else takes the scalar engine
// (mdc_to_mdt_engine.cpp).
#include "core/mdc_to_mdt.h"

#include <cstring>

#include "core/cpu_level.h"
#include "core/mdc_to_mdt_machine.h"

namespace quv {

namespace {

void finish_line(MdcMachine& m, Reader& in, Writer& out)
{
    const unsigned char* p = in.block.data() + in.pos;
    std::size_t left = in.end - in.pos;
    const void* lf = std::memchr(p, '\n', left);
    std::size_t take = lf ? static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - p) + 1 : left;
    if (!m.suppress)
        put_bytes(out, p, take);
    if (lf) {
        m.col = 0;
        m.suppress = false;
    }
    in.pos += take;
}

}  // namespace

MdcTranslation begin_mdc_to_mdt() { return MdcTranslation{MdcMachine{}, mdc_kernels(active_cpu_level())}; }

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
        mdc_engine_bytes(m, in, out, kernels.chunks != nullptr ? MDC_CHUNK : in.end - in.pos);
    }
}

void translate_mdc_to_mdt(Reader& in, Writer& out, bool /*packed*/)
{
    MdcTranslation t = begin_mdc_to_mdt();
    continue_mdc_to_mdt(t, in, out);
}
}  // namespace quv
