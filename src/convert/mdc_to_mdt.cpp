// The fast MDC to MDT loop. It gives exactly the bytes of
// translate_mdc_to_mdt_reference, but works on the reader's and writer's
// blocks directly: the rest of a comment line goes by memchr and one block
// copy, and where the CPU level has chunk kernels the text outside comments
// goes a chunk at a time, with comment lines met on the way copied in the
// same loop. Everything else takes a resumable per-byte step.
#include "convert/mdc_to_mdt.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "convert/conversion_frame.h"
#include "convert/cpu_level.h"
#include "convert/mdc_to_mdt_machine.h"
#include "convert/mdc_format.h"

namespace quv {

namespace {

bool is_note(unsigned char c) { return (c & NOTE_BIT) && semitone_of(c) < 12; }

}  // namespace

std::size_t mdc_step(MdcMachine& m, unsigned char c, unsigned char* o)
{
    std::size_t n = 0;
    if (m.col == 0) {
        if (c == ';') {
            m.col = 1;
        } else if (is_note(c)) {
            auto digit = static_cast<unsigned char>('1' + octave_field_of(c));
            if (digit != m.octave_digit) {
                o[n++] = 'O';
                o[n++] = digit;
                m.octave_digit = digit;
            }
            std::string_view name = note_names[semitone_of(c)];
            for (char ch : name)
                o[n++] = static_cast<unsigned char>(ch);
        } else {
            o[n++] = c;
        }
        return n;
    }

    if (m.col < COL_PAST_THIRD)
        ++m.col;
    if (m.col == 2) {
        if (c == '#') {
            m.suppress = true;
            return n;
        }
        if (c == MDC_CTRL_Z) {
            m.suppress = true;
            m.col = 3;
            return n;
        }
        o[n++] = ';';
    }
    if (m.col == 3 && m.suppress && c != '@') {
        m.suppress = false;
        o[n++] = ';';
        o[n++] = '#';
    }
    if (c == '\n') {
        m.col = 0;
        if (m.suppress) {
            m.suppress = false;
            return n;
        }
    }
    if (!m.suppress)
        o[n++] = c;
    return n;
}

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

// Steps through up to limit bytes of the block, stopping early where the
// rest of a comment line can go in one piece.
void step_bytes(MdcMachine& m, Reader& in, Writer& out, std::size_t limit)
{
    std::size_t stop = in.pos + std::min(limit, in.end - in.pos);
    unsigned char scratch[MDC_MAX_STEP_OUT];
    while (in.pos < stop && !in_line_body(m)) {
        unsigned char c = in.block[in.pos++];
        if (room(out) >= MDC_MAX_STEP_OUT) {
            out.len += mdc_step(m, c, write_cursor(out));
        } else {
            put_bytes(out, scratch, mdc_step(m, c, scratch));
        }
    }
}

}  // namespace

void translate_mdc_to_mdt(Reader& in, Writer& out, bool /*packed*/)
{
    const MdcKernels kernels = mdc_kernels(active_cpu_level());
    MdcMachine m;
    while (!out.failed && has_unread(in)) {
        if (in_line_body(m)) {
            finish_line(m, in, out);
            continue;
        }
        if (kernels.chunks != nullptr && m.col == 0 && in.end - in.pos >= MDC_CHUNK &&
            (room(out) >= MDC_CHUNK_OUT ? kernels.chunks(m, in, out) : kernels.via_scratch(m, in, out)))
            continue;
        step_bytes(m, in, out, MDC_CHUNK);
    }
}

Status mdc_to_mdt(const std::string& in_name, const std::string& out_name, bool overwrite,
                  StampFn stamp)
{
    static constexpr Direction direction{"(MDC) -> ", "(MDT)", translate_mdc_to_mdt};
    return convert_file(in_name, out_name, overwrite, false, stamp, direction);
}

}  // namespace quv
