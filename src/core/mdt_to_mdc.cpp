// The MDT to MDC driver loop. It gives exactly the bytes of
// translate_mdt_to_mdc_reference, but works on the reader's and writer's
// blocks directly: comment lines go by memchr and block copies, and where the
// CPU level has a chunk loop the note lines go a chunk at a time with no
// branch on each byte. Everything else takes the scalar engine
// (mdt_to_mdc_engine.cpp), whole blocks at the scalar level and short
// stretches between chunks; its state resumes anywhere, so a block may end
// anywhere.
#include "core/mdt_to_mdc.h"

#include "core/comment_line.h"
#include "core/mdc_format.h"
#include "core/mdt_to_mdc_machine.h"

namespace quv {

namespace {

bool is_line_state(MdtState s) { return s == COPY_LINE || s == SKIP_LINE || s == PREAMBLE_COMMENT; }

// What the end of the input leaves to write.
void finish(const MdtMachine& m, Writer& out)
{
    if (m.state == PREAMBLE_LINE || m.state == PREAMBLE_COMMENT)
        put_bytes(out, mdc_signature);
    else if (m.state == AFTER_NOTE)
        put_byte(out, natural_note_byte(m.octave, m.letter));
}

// Copies or skips through the next line feed of the block.
void finish_line(MdtMachine& m, Reader& in, Writer& out)
{
    if (put_line_rest(in, out, m.state != SKIP_LINE))
        m.state = m.state == PREAMBLE_COMMENT ? PREAMBLE_LINE : NORMAL;
}

// At the start of a line of the opening comments: a ';' opens one more,
// anything else ends them and is left for the body.
void start_preamble_line(MdtMachine& m, Reader& in, Writer& out)
{
    if (in.block[in.pos] == ';') {
        put_byte(out, ';');
        ++in.pos;
        m.state = PREAMBLE_COMMENT;
    } else {
        put_bytes(out, mdc_signature);
        m.state = NORMAL;
    }
}

}  // namespace

MdtTranslation begin_mdt_to_mdc(Writer& out, bool packed, CpuLevel level, unsigned char* scratch)
{
    MdtTranslation t{MdtMachine{packed ? NORMAL : PREAMBLE_LINE, packed}, mdt_chunk_kernel(level), nullptr};
    t.scratch = scratch;
    if (packed)
        put_bytes(out, mdc_signature);
    return t;
}

void continue_mdt_to_mdc(MdtTranslation& t, Reader& in, Writer& out)
{
    MdtMachine& m = t.machine;
    const MdtChunkFn chunks = t.chunks;
    while (!out.failed && !out.paused && has_unread(in)) {
        if (is_line_state(m.state)) {
            finish_line(m, in, out);
            continue;
        }
        if (m.state == PREAMBLE_LINE) {
            start_preamble_line(m, in, out);
            continue;
        }
        if (chunks == nullptr) {
            mdt_engine_block(m, in, out, t.scratch);
            continue;
        }
        bool chunk_ready =
            (m.state == NORMAL || m.state == NUMBER) && in.end - in.pos > MDT_CHUNK && room(out) >= MDT_CHUNK;
        if (chunk_ready && chunks(m, in, out))
            continue;
        mdt_engine_bytes(m, in, out, MDT_CHUNK);
    }
}

void end_mdt_to_mdc(const MdtTranslation& t, Writer& out)
{
    if (!out.failed)
        finish(t.machine, out);
}

}  // namespace quv
