// The portable MDC to MDT step: a table-driven DFA whose state is the place
// in a line and the octave digit last written. Each byte costs one table
// load and one four-byte store, with no branch on the data. To hide the
// latency of the state chain, a large piece of a block runs as several
// interleaved streams split where only the octave digit is unknown (after a
// line feed, or in text that holds no ';' since one); each stream's start,
// up to its first note, is translated again in order once the digit coming
// into it is known.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "convert/mdc_format.h"
#include "convert/mdc_to_mdt_machine.h"

namespace quv {

namespace {

// Where the byte in hand falls.
enum Place : unsigned {
    OUTSIDE,        // text outside comments
    HELD_SEMICOLON, // a comment's ';' held back
    HELD_HASH,      // ";#" held back: a signature line unless '@' follows
    LINE_WRITTEN,   // the rest of a comment line is copied
    LINE_DROPPED,   // the rest of a signature line is dropped
    PLACES
};

// Octave digits '0' (none written yet) to '8'.
constexpr unsigned DIGITS = 9;
constexpr unsigned STATES = PLACES * DIGITS;
constexpr unsigned BYTES = 256;

constexpr unsigned state_of(Place place, unsigned digit) { return digit * PLACES + place; }

// Flags of a step, for the loops that leave the table for a while.
constexpr unsigned char INTO_WRITTEN = 1;  // now inside a copied comment line
constexpr unsigned char INTO_DROPPED = 2;  // now inside a dropped signature line
constexpr unsigned char WAS_NOTE = 4;      // the byte was a note outside comments

// What one byte does in one state: the bytes to write (only the first count
// are output; all four are stored), and the next state times BYTES, so that
// the next entry is at next + byte.
struct Step {
    unsigned char out[MDC_MAX_STEP_OUT];
    unsigned char count;
    unsigned char flags;
    std::uint16_t next;
};
static_assert(STATES * BYTES <= 65536);

struct StepTable {
    Step at[STATES * BYTES];

    constexpr StepTable() : at()
    {
        for (unsigned digit = 0; digit < DIGITS; ++digit)
            for (unsigned place = 0; place < PLACES; ++place)
                for (unsigned c = 0; c < BYTES; ++c)
                    at[state_of(static_cast<Place>(place), digit) * BYTES + c] =
                        rule(static_cast<Place>(place), digit, static_cast<unsigned char>(c));
    }

    // The byte c in one state, as the per-byte reference loop treats it.
    static constexpr Step rule(Place place, unsigned digit, unsigned char c)
    {
        Step s{};
        auto put = [&s](unsigned char b) { s.out[s.count++] = b; };
        Place next = place;
        switch (place) {
        case OUTSIDE:
            if (c == ';') {
                next = HELD_SEMICOLON;
            } else if ((c & NOTE_BIT) && semitone_of(c) < 12) {
                auto note_digit = static_cast<unsigned>(1 + octave_field_of(c));
                if (note_digit != digit) {
                    put('O');
                    put(static_cast<unsigned char>('0' + note_digit));
                    digit = note_digit;
                }
                for (char ch : note_names[semitone_of(c)])
                    put(static_cast<unsigned char>(ch));
                s.flags = WAS_NOTE;
            } else {
                put(c);
            }
            break;
        case HELD_SEMICOLON:
        case HELD_HASH:
            if (place == HELD_SEMICOLON && c == '#') {
                next = HELD_HASH;
            } else if (place == HELD_SEMICOLON ? c == MDC_CTRL_Z : c == '@') {
                next = LINE_DROPPED;
            } else {
                put(';');
                if (place == HELD_HASH)
                    put('#');
                put(c);
                next = c == '\n' ? OUTSIDE : LINE_WRITTEN;
            }
            break;
        case LINE_WRITTEN:
            put(c);
            next = c == '\n' ? OUTSIDE : LINE_WRITTEN;
            break;
        case LINE_DROPPED:
        case PLACES:
            next = c == '\n' ? OUTSIDE : LINE_DROPPED;
            break;
        }
        if (next == LINE_WRITTEN)
            s.flags = INTO_WRITTEN;
        if (next == LINE_DROPPED)
            s.flags = INTO_DROPPED;
        s.next = static_cast<std::uint16_t>(state_of(next, digit) * BYTES);
        return s;
    }
};

constexpr StepTable table;
static_assert(sizeof(table) <= 128 * 1024);

// The state (times BYTES) of a machine, and back. A comment line past its
// opening bytes is LINE_WRITTEN or LINE_DROPPED whatever col says.
unsigned state_of(const MdcMachine& m)
{
    Place place = OUTSIDE;
    if (m.col == 1)
        place = HELD_SEMICOLON;
    else if (m.col == 2 && m.suppress)
        place = HELD_HASH;
    else if (m.col >= 2)
        place = m.suppress ? LINE_DROPPED : LINE_WRITTEN;
    auto digit = m.octave_digit == '0' ? 0U : static_cast<unsigned>(m.octave_digit - '0');
    return state_of(place, digit) * BYTES;
}

void set_machine(MdcMachine& m, unsigned state)
{
    unsigned s = state / BYTES;
    auto place = static_cast<Place>(s % PLACES);
    m.octave_digit = static_cast<unsigned char>('0' + s / PLACES);
    m.suppress = place == HELD_HASH || place == LINE_DROPPED;
    switch (place) {
    case OUTSIDE: m.col = 0; break;
    case HELD_SEMICOLON: m.col = 1; break;
    case HELD_HASH: m.col = 2; break;
    default: m.col = COL_PAST_THIRD; break;
    }
}

inline const Step& step_at(unsigned state, unsigned char c) { return table.at[state + c]; }

// One step: stores all four bytes, advances o by the count.
inline void take(unsigned& state, unsigned char c, unsigned char*& o)
{
    const Step& s = step_at(state, c);
    std::memcpy(o, s.out, MDC_MAX_STEP_OUT);
    o += s.count;
    state = s.next;
}

// Translates [p, end) from state in one chain; the rest of a comment line
// goes by memchr and one copy, its line feed by the table. o must have room
// for MDC_MAX_STEP_OUT bytes per input byte. Returns the new end of output.
unsigned char* run_serial(unsigned& state, const unsigned char* p, const unsigned char* end,
                          unsigned char* o)
{
    while (p < end) {
        const Step& s = step_at(state, *p++);
        std::memcpy(o, s.out, MDC_MAX_STEP_OUT);
        o += s.count;
        state = s.next;
        if (s.flags & (INTO_WRITTEN | INTO_DROPPED)) {
            const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            const unsigned char* stop = lf ? static_cast<const unsigned char*>(lf) : end;
            auto n = static_cast<std::size_t>(stop - p);
            if (s.flags & INTO_WRITTEN) {
                std::memcpy(o, p, n);
                o += n;
            }
            p = stop;
        }
    }
    return o;
}

// Input bytes per serial round into the writer.
constexpr std::size_t SERIAL_PIECE = 1024;

// Translates [p, end) in one chain into the writer, filling and writing its
// block at the same bytes as writing one byte at a time would.
void put_serial(unsigned& state, const unsigned char* p, const unsigned char* end, Writer& out)
{
    while (p < end) {
        std::size_t n = std::min(static_cast<std::size_t>(end - p), SERIAL_PIECE);
        if (room(out) >= MDC_MAX_STEP_OUT * n) {
            unsigned char* o = write_cursor(out);
            out.len += static_cast<std::size_t>(run_serial(state, p, p + n, o) - o);
        } else {
            unsigned char scratch[MDC_MAX_STEP_OUT * SERIAL_PIECE];
            put_bytes(out, scratch, static_cast<std::size_t>(run_serial(state, p, p + n, scratch) - scratch));
        }
        p += n;
    }
}

// Interleaved streams per piece, and the piece size.
constexpr unsigned STREAMS = 4;
constexpr std::size_t STREAM_PIECE = 8 * 1024;
// Below this many bytes a piece runs as one chain.
constexpr std::size_t STREAMS_FROM = 1024;
// How far back from a split target to look for the line feed that makes
// the place there known.
constexpr std::size_t LOOK_BACK = 256;

// A split at or after target where the place is OUTSIDE: target itself when
// the last ';' or line feed before it is a line feed (or there is neither
// since from, known to be OUTSIDE), else just after the next line feed; end
// when there is none.
const unsigned char* split_near(const unsigned char* target, const unsigned char* from,
                                bool from_outside, const unsigned char* end)
{
    const unsigned char* low = target - std::min(LOOK_BACK, static_cast<std::size_t>(target - from));
    const unsigned char* q = target;
    while (q > low && q[-1] != '\n' && q[-1] != ';')
        --q;
    if (q > low ? q[-1] == '\n' : low == from && from_outside)
        return target;
    const void* lf = std::memchr(target, '\n', static_cast<std::size_t>(end - target));
    return lf ? static_cast<const unsigned char*>(lf) + 1 : end;
}

// The first note outside comments in [p, end) from OUTSIDE, whatever the
// digit: the bytes before it write the same whatever the digit. Returns end
// when there is none.
const unsigned char* first_note(const unsigned char* p, const unsigned char* end)
{
    unsigned state = state_of(OUTSIDE, 0) * BYTES;
    for (; p < end; ++p) {
        const Step& s = step_at(state, *p);
        if (s.flags & WAS_NOTE)
            return p;
        state = s.next;
    }
    return end;
}

struct Stream {
    const unsigned char* repair;  // its first bytes, up to and including its first note
    const unsigned char* begin;   // the rest, translated in the interleaved loop
    const unsigned char* end;
    unsigned state;               // state at begin, then at end
    unsigned char* out;
    unsigned char* out_end;
};

// Translates [p, end), at most STREAM_PIECE bytes, as STREAMS interleaved
// chains into the writer.
void put_streams(unsigned& state, const unsigned char* p, const unsigned char* end, Writer& out)
{
    unsigned char scratch[MDC_MAX_STEP_OUT * STREAM_PIECE];
    Stream st[STREAMS];
    const auto n = static_cast<std::size_t>(end - p);
    const unsigned place = state / BYTES % PLACES;

    // Stream 0 starts in the state carried in; the others just after their
    // first note, whose digit fixes their state from there on.
    st[0] = {p, p, end, state, scratch, scratch};
    for (unsigned j = 1; j < STREAMS; ++j) {
        const unsigned char* target = std::max(p + n * j / STREAMS, st[j - 1].repair);
        const unsigned char* from = j == 1 ? p : st[j - 1].repair;
        const unsigned char* split = split_near(target, from, j > 1 || place == OUTSIDE, end);
        st[j - 1].end = split;
        st[j] = {split, split, end, 0, nullptr, nullptr};
    }
    unsigned char* o = scratch;
    for (unsigned j = 0; j < STREAMS; ++j) {
        Stream& s = st[j];
        if (j > 0) {
            const unsigned char* note = first_note(s.repair, s.end);
            s.begin = note == s.end ? note : note + 1;
            if (note != s.end)
                s.state = step_at(state_of(OUTSIDE, 0) * BYTES, *note).next;
        }
        s.out = o;
        s.out_end = o;
        o += MDC_MAX_STEP_OUT * static_cast<std::size_t>(s.end - s.begin);
    }

    // In step while every stream has bytes left.
    std::size_t rounds = n;
    for (const Stream& s : st)
        rounds = std::min(rounds, static_cast<std::size_t>(s.end - s.begin));
    unsigned states[STREAMS];
    unsigned char* outs[STREAMS];
    const unsigned char* ins[STREAMS];
    for (unsigned j = 0; j < STREAMS; ++j) {
        states[j] = st[j].state;
        outs[j] = st[j].out;
        ins[j] = st[j].begin;
    }
    for (std::size_t i = 0; i < rounds; ++i)
        for (unsigned j = 0; j < STREAMS; ++j)
            take(states[j], ins[j][i], outs[j]);
    for (unsigned j = 0; j < STREAMS; ++j) {
        st[j].state = states[j];
        st[j].out_end = run_serial(st[j].state, ins[j] + rounds, st[j].end, outs[j]);
    }

    // In order: each stream's first bytes from the state the one before
    // left, then the rest as translated.
    for (unsigned j = 0; j < STREAMS; ++j) {
        const Stream& s = st[j];
        if (j > 0) {
            put_serial(state, s.repair, s.begin, out);
            if (s.begin == s.end)
                continue;  // no note: the state runs on
        }
        put_bytes(out, s.out, static_cast<std::size_t>(s.out_end - s.out));
        state = s.state;
    }
}

}  // namespace

std::size_t mdc_step(MdcMachine& m, unsigned char c, unsigned char* o)
{
    unsigned state = state_of(m);
    const Step& s = step_at(state, c);
    std::memcpy(o, s.out, MDC_MAX_STEP_OUT);
    set_machine(m, s.next);
    return s.count;
}

void mdc_scalar_bytes(MdcMachine& m, Reader& in, Writer& out, std::size_t limit)
{
    const unsigned char* p = in.block.data() + in.pos;
    const unsigned char* const end = p + std::min(limit, in.end - in.pos);
    unsigned state = state_of(m);
    while (p < end && !out.failed) {
        std::size_t n = std::min(static_cast<std::size_t>(end - p), STREAM_PIECE);
        if (n >= STREAMS_FROM)
            put_streams(state, p, p + n, out);
        else
            put_serial(state, p, p + n, out);
        p += n;
    }
    in.pos = static_cast<std::size_t>(p - in.block.data());
    set_machine(m, state);
}

}  // namespace quv
