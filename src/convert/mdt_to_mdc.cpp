// The fast MDT to MDC loop. It gives exactly the bytes of
// translate_mdt_to_mdc_reference, but works on the reader's and writer's
// blocks directly: comment lines go by memchr and block copies, and where the
// CPU level has a chunk kernel the note lines go a chunk at a time with no
// branch on each byte. Everything else takes a resumable per-byte step, so a
// block may end anywhere.
#include "convert/mdt_to_mdc.h"

#include <cstring>

#include "convert/conversion_frame.h"
#include "convert/cpu_level.h"
#include "convert/mdc_format.h"
#include "convert/mdt_to_mdc_machine.h"

namespace quv {

namespace {

enum ByteClass : unsigned char { TEXT, SEMICOLON, LETTER, DROPPED, NUMERIC, OCTAVE, REST };

constexpr ByteClass class_of(int c)
{
    int upper = (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
    if (c == ';')
        return SEMICOLON;
    if (upper >= 'A' && upper <= 'G')
        return LETTER;
    if (c == MDT_CTRL_Z)
        return DROPPED;
    if (upper == '*' || upper == '+' || upper == 'L' || upper == 'T')
        return NUMERIC;
    if (upper == 'O')
        return OCTAVE;
    if (upper == 'R')
        return REST;
    return TEXT;
}

struct ByteClasses {
    ByteClass of[256];
    constexpr ByteClasses() : of()
    {
        for (int c = 0; c < 256; ++c)
            of[c] = class_of(c);
    }
};
constexpr ByteClasses byte_classes;

// The most one step writes: the signature after the preamble, then a byte.
constexpr std::size_t MAX_STEP_OUT = 32;

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool kept_when_packed(unsigned char c) { return c == '"' || c == '#' || c == '%'; }
bool is_line_state(MdtState s) { return s == COPY_LINE || s == SKIP_LINE || s == PREAMBLE_COMMENT; }

unsigned char natural_note(const MdtMachine& m)
{
    return note_byte(m.octave, natural_semitone[m.letter]);
}

// Handles one byte exactly as the reference loop would; writes the bytes
// produced to o and returns their count.
std::size_t step(MdtMachine& m, unsigned char c, unsigned char* o)
{
    std::size_t n = 0;
    switch (m.state) {
    case NORMAL:
        break;
    case AFTER_NOTE:
        m.state = NORMAL;
        if (c == '#' || c == '+') {
            int shift = m.letter == 'B' - 'A' ? 1 : 0;  // B sharp is the next octave's C
            o[0] = note_byte(m.octave + shift, sharp_semitone[m.letter]);
            return 1;
        }
        if (c == '-') {
            int shift = m.letter == 'C' - 'A' ? -1 : 0;  // C flat is the previous octave's B
            o[0] = note_byte(m.octave + shift, flat_semitone[m.letter]);
            return 1;
        }
        o[n++] = natural_note(m);
        break;
    case NUMBER:
        if (is_digit(c)) {
            o[0] = c;
            return 1;
        }
        m.state = NORMAL;
        break;
    case OCTAVE_DIGIT:
        m.octave = (c - '1') & 7;
        m.state = NORMAL;
        return 0;
    case COMMENT_START:
        if (!m.packed || kept_when_packed(c)) {
            o[0] = ';';
            o[1] = c;
            m.state = c == '\n' ? NORMAL : COPY_LINE;
            return 2;
        }
        m.state = c == '\n' ? NORMAL : SKIP_LINE;
        return 0;
    case COPY_LINE:
        o[0] = c;
        if (c == '\n')
            m.state = NORMAL;
        return 1;
    case SKIP_LINE:
        if (c == '\n')
            m.state = NORMAL;
        return 0;
    case PREAMBLE_LINE:
        if (c == ';') {
            o[0] = ';';
            m.state = PREAMBLE_COMMENT;
            return 1;
        }
        std::memcpy(o, mdc_signature.data(), mdc_signature.size());
        n = mdc_signature.size();
        m.state = NORMAL;
        break;
    case PREAMBLE_COMMENT:
        o[0] = c;
        if (c == '\n')
            m.state = PREAMBLE_LINE;
        return 1;
    }

    switch (byte_classes.of[c]) {
    case SEMICOLON:
        m.state = COMMENT_START;
        break;
    case LETTER:
        m.letter = static_cast<unsigned char>((c | 0x20) - 'a');
        m.state = AFTER_NOTE;
        break;
    case DROPPED:
        break;
    case NUMERIC:
        o[n++] = c;
        if (m.packed)
            m.state = NUMBER;
        break;
    case OCTAVE:
        m.state = OCTAVE_DIGIT;
        break;
    case REST:
        o[n++] = c;
        break;
    case TEXT:
        if (!m.packed)
            o[n++] = c;
        break;
    }
    return n;
}

// What the end of the input leaves to write.
void finish(const MdtMachine& m, Writer& out)
{
    if (m.state == PREAMBLE_LINE || m.state == PREAMBLE_COMMENT)
        put_bytes(out, mdc_signature);
    else if (m.state == AFTER_NOTE)
        put_byte(out, natural_note(m));
}


// Copies or skips through the next line feed of the block; the rest of a
// line goes in one piece.
void finish_line(MdtMachine& m, Reader& in, Writer& out)
{
    const unsigned char* p = in.block.data() + in.pos;
    std::size_t left = in.end - in.pos;
    const void* lf = std::memchr(p, '\n', left);
    std::size_t take = lf ? static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - p) + 1 : left;
    if (m.state != SKIP_LINE)
        put_bytes(out, p, take);
    if (lf)
        m.state = m.state == PREAMBLE_COMMENT ? PREAMBLE_LINE : NORMAL;
    in.pos += take;
}

// Steps through up to limit bytes of the block, stopping early at the start
// of a line that goes in one piece.
void step_bytes(MdtMachine& m, Reader& in, Writer& out, std::size_t limit)
{
    std::size_t stop = in.pos + std::min(limit, in.end - in.pos);
    unsigned char scratch[MAX_STEP_OUT];
    while (in.pos < stop && !is_line_state(m.state)) {
        unsigned char c = in.block[in.pos++];
        if (room(out) >= MAX_STEP_OUT) {
            out.len += step(m, c, write_cursor(out));
        } else {
            put_bytes(out, scratch, step(m, c, scratch));
        }
    }
}

}  // namespace

void translate_mdt_to_mdc(Reader& in, Writer& out, bool packed)
{
    const MdtChunkFn chunks = mdt_chunk_kernel(active_cpu_level());
    MdtMachine m{packed ? NORMAL : PREAMBLE_LINE, packed};
    if (packed)
        put_bytes(out, mdc_signature);

    while (!out.failed && has_unread(in)) {
        if (is_line_state(m.state)) {
            finish_line(m, in, out);
            continue;
        }
        bool chunk_ready = chunks != nullptr && (m.state == NORMAL || m.state == NUMBER) &&
                           in.end - in.pos > MDT_CHUNK && room(out) >= MDT_CHUNK;
        if (chunk_ready && chunks(m, in, out))
            continue;
        step_bytes(m, in, out, MDT_CHUNK);
    }
    if (!out.failed)
        finish(m, out);
}

Status mdt_to_mdc(const std::string& in_name, const std::string& out_name, bool overwrite,
                  bool packed, StampFn stamp)
{
    static constexpr Direction direction{"(MDT) -> ", "(MDC)", translate_mdt_to_mdc};
    return convert_file(in_name, out_name, overwrite, packed, stamp, direction);
}

}  // namespace quv
