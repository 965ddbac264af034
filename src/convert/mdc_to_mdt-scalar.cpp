// The portable MDC to MDT step: a table-driven DFA whose state is the place
// in a line and the octave digit last written. Each byte costs one table
// entry and one four-byte store, with no branch on the byte. To hide the
// latency of the state chain, a large piece of a block runs as several
// interleaved streams split where only the octave digit is unknown (after a
// line feed, or in text with no ';' since one); each stream's first bytes,
// up to its first note, are translated again in order once the digit coming
// into it is known. The rest of a comment line goes by memchr and one copy.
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
constexpr unsigned BYTES = 256;

// Table rows: the opening places by digit, then a row that writes nothing
// and never leaves (for a stream that has finished), then the rest of a
// comment line from BODY_ROW on, so that one bit of a state tells it.
constexpr unsigned IDLE_ROW = 3 * DIGITS;
constexpr unsigned BODY_ROW = 32;
constexpr unsigned ROWS = BODY_ROW + 2 * DIGITS;
static_assert(IDLE_ROW < BODY_ROW && ROWS <= 2 * BODY_ROW);

// A state is its row times BYTES: the entry for byte c is at state + c.
using State = std::size_t;
constexpr State IDLE = IDLE_ROW * BYTES;
constexpr State IN_BODY = BODY_ROW * BYTES;  // the bit set in the states of a comment's rest

constexpr unsigned row_of(Place place, unsigned digit)
{
    return place < LINE_WRITTEN ? place * DIGITS + digit
                                : BODY_ROW + (place - LINE_WRITTEN) * DIGITS + digit;
}

constexpr State state_of(Place place, unsigned digit) { return row_of(place, digit) * BYTES; }

constexpr Place place_of(State state)
{
    auto row = static_cast<unsigned>(state / BYTES);
    return static_cast<Place>(row < BODY_ROW ? row / DIGITS : LINE_WRITTEN + (row - BODY_ROW) / DIGITS);
}

constexpr unsigned digit_of(State state)
{
    auto row = static_cast<unsigned>(state / BYTES);
    return (row < BODY_ROW ? row : row - BODY_ROW) % DIGITS;
}

constexpr unsigned char WAS_NOTE = 1;  // flag: the byte was a note outside comments

// What one byte does in one state: the bytes to write (only the first count
// are output; all four are stored) and the next state.
struct Step {
    unsigned char out[MDC_MAX_STEP_OUT];
    unsigned char count;
    unsigned char flags;
    std::uint16_t next;
};
static_assert(ROWS * BYTES <= 65536);

// The byte c in one place and digit, as the per-byte reference loop treats it.
constexpr Step rule(Place place, unsigned digit, unsigned char c)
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
            put(c);  // text, and high bytes that no note makes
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
    s.next = static_cast<std::uint16_t>(state_of(next, digit));
    return s;
}

struct StepTable {
    Step at[ROWS * BYTES];

    constexpr StepTable() : at()
    {
        for (Step& s : at)
            s = Step{};
        for (unsigned place = 0; place < PLACES; ++place)
            for (unsigned digit = 0; digit < DIGITS; ++digit)
                for (unsigned c = 0; c < BYTES; ++c)
                    at[state_of(static_cast<Place>(place), digit) + c] =
                        rule(static_cast<Place>(place), digit, static_cast<unsigned char>(c));
        for (unsigned c = 0; c < BYTES; ++c)
            at[IDLE + c].next = static_cast<std::uint16_t>(IDLE);
    }
};

constexpr StepTable table;
static_assert(sizeof(table) <= 128 * 1024);

// The state of a machine, and back. A comment line past its opening bytes
// is LINE_WRITTEN or LINE_DROPPED whatever col says.
State state_of(const MdcMachine& m)
{
    Place place = OUTSIDE;
    if (m.col == 1)
        place = HELD_SEMICOLON;
    else if (m.col == 2 && m.suppress)
        place = HELD_HASH;
    else if (m.col >= 2)
        place = m.suppress ? LINE_DROPPED : LINE_WRITTEN;
    auto digit = m.octave_digit == '0' ? 0U : static_cast<unsigned>(m.octave_digit - '0');
    return state_of(place, digit);
}

void set_machine(MdcMachine& m, State state)
{
    Place place = place_of(state);
    m.octave_digit = static_cast<unsigned char>('0' + digit_of(state));
    m.suppress = place == HELD_HASH || place == LINE_DROPPED;
    switch (place) {
    case OUTSIDE: m.col = 0; break;
    case HELD_SEMICOLON: m.col = 1; break;
    case HELD_HASH: m.col = 2; break;
    default: m.col = COL_PAST_THIRD; break;
    }
}

inline const Step& step_at(State state, unsigned char c) { return table.at[state + c]; }

// One step: stores all four bytes, advances o by the count.
inline void take(State& state, unsigned char c, unsigned char*& o)
{
    const Step& s = step_at(state, c);
    std::memcpy(o, s.out, MDC_MAX_STEP_OUT);
    o += s.count;
    state = s.next;
}

// In the rest of a comment line: copies or drops the bytes of [p, end) up to
// its line feed, which is left to the table. Returns where it stopped.
inline const unsigned char* skip_body(State state, const unsigned char* p, const unsigned char* end,
                                      unsigned char*& o)
{
    const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    const unsigned char* stop = lf ? static_cast<const unsigned char*>(lf) : end;
    if (place_of(state) == LINE_WRITTEN) {
        std::memcpy(o, p, static_cast<std::size_t>(stop - p));
        o += stop - p;
    }
    return stop;
}

// Translates [p, end) from state in one chain. o must have room for
// MDC_MAX_STEP_OUT bytes per input byte. Returns the new end of output.
unsigned char* run_serial(State& state, const unsigned char* p, const unsigned char* end,
                          unsigned char* o)
{
    while (p < end) {
        take(state, *p++, o);
        if (state & IN_BODY)
            p = skip_body(state, p, end, o);
    }
    return o;
}

// Input bytes per serial round into the writer.
constexpr std::size_t SERIAL_PIECE = 1024;

// Translates [p, end) in one chain into the writer, filling and writing its
// block at the same bytes as writing one byte at a time would.
void put_serial(State& state, const unsigned char* p, const unsigned char* end, Writer& out)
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

// A piece of a block is cut into REGIONS regions, run REGIONS_PER_LANE at a
// time on each of LANES interleaved chains.
constexpr unsigned LANES = 4;
constexpr unsigned REGIONS = 8;
constexpr std::size_t STREAM_PIECE = 8 * 1024;
// Below this many bytes a piece runs as one chain.
constexpr std::size_t STREAMS_FROM = 1024;
// How far back from a split target to look for the line feed that makes
// the place there known, before searching the whole way back.
constexpr std::size_t LOOK_BACK = 256;
// A region's bytes before its first note go in order when fewer than this,
// else on a chain of their own.
constexpr std::size_t LEAD_IN_ORDER = 32;

// True when no ';' in [from, to) is left without a line feed after it.
bool no_open_comment(const unsigned char* from, const unsigned char* to)
{
    const unsigned char* last = nullptr;
    for (const void* q; (q = std::memchr(from, ';', static_cast<std::size_t>(to - from))) != nullptr;)
        from = last = static_cast<const unsigned char*>(q) + 1;
    return last == nullptr || std::memchr(last, '\n', static_cast<std::size_t>(to - last)) != nullptr;
}

// A split at or after target where the place is OUTSIDE, given that it is
// OUTSIDE at from when from_outside: target itself when the last ';' or line
// feed before it is a line feed (or there is neither since from), else just
// after the next line feed; end when there is none.
const unsigned char* split_near(const unsigned char* target, const unsigned char* from,
                                bool from_outside, const unsigned char* end)
{
    const unsigned char* low = target - std::min(LOOK_BACK, static_cast<std::size_t>(target - from));
    const unsigned char* q = target;
    while (q > low && q[-1] != '\n' && q[-1] != ';')
        --q;
    if (q > low ? q[-1] == '\n' : from_outside && no_open_comment(from, low))
        return target;
    const void* lf = std::memchr(target, '\n', static_cast<std::size_t>(end - target));
    return lf ? static_cast<const unsigned char*>(lf) + 1 : end;
}

// Bytes that end a run of text outside comments: ';' and the notes.
struct TextEnds {
    bool at[BYTES];
    constexpr TextEnds() : at()
    {
        for (unsigned c = 0; c < BYTES; ++c)
            at[c] = c == ';' || ((c & NOTE_BIT) && semitone_of(static_cast<unsigned char>(c)) < 12);
    }
};
constexpr TextEnds text_ends;

// The first note outside comments in [p, end), starting OUTSIDE; end when
// there is none. A comment runs from its ';' to the next line feed,
// whatever its kind.
const unsigned char* first_note(const unsigned char* p, const unsigned char* end)
{
    for (;;) {
        while (p < end && !text_ends.at[*p])
            ++p;
        if (p == end || *p != ';')
            return p;
        const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        if (!lf)
            return end;
        p = static_cast<const unsigned char*>(lf) + 1;
    }
}

// Bytes run on one chain, and their output.
struct Unit {
    const unsigned char* begin;
    const unsigned char* end;
    State state;  // at begin, then at end
    unsigned char* out;
    unsigned char* out_end;
};

// A region after the first begins OUTSIDE with the digit unknown. Its lead,
// the bytes before its first note outside comments, writes the same for any
// digit; the note needs the digit coming in and is taken in order; the
// rest then runs from a known state.
struct Region {
    Unit lead;
    const unsigned char* note;  // nullptr when it has none
    Unit rest;
    bool lead_in_order;
};

// Runs the units on LANES chains in step, each lane taking the next unit
// when its own ends. An idle lane runs IDLE over the piece's first bytes and
// stores into a spare word. A lane that enters the rest of a comment line
// leaves the step for one memchr and copy.
void run_units(Unit* const* units, std::size_t count, const unsigned char* piece)
{
    State state[LANES];
    const unsigned char* in[LANES];
    unsigned char* o[LANES];
    Unit* at[LANES] = {};
    unsigned char spare[MDC_MAX_STEP_OUT];
    std::size_t next = 0;
    for (unsigned j = 0; j < LANES; ++j) {
        state[j] = IDLE;
        in[j] = piece;
        o[j] = spare;
    }
    for (;;) {
        std::size_t rounds = 0;
        for (unsigned j = 0; j < LANES; ++j) {
            if (at[j] != nullptr && in[j] == at[j]->end) {
                at[j]->state = state[j];
                at[j]->out_end = o[j];
                at[j] = nullptr;
                state[j] = IDLE;
                o[j] = spare;
            }
            if (at[j] == nullptr && next < count) {
                at[j] = units[next++];
                state[j] = at[j]->state;
                o[j] = at[j]->out;
                in[j] = at[j]->begin;
            }
            if (at[j] == nullptr) {
                in[j] = piece;
                continue;
            }
            auto left = static_cast<std::size_t>(at[j]->end - in[j]);
            if (rounds == 0 || left < rounds)
                rounds = left;
        }
        if (rounds == 0)
            return;  // units are never empty, so every lane is idle
        std::size_t i = 0;
        State any = 0;
        while (i < rounds && !(any & IN_BODY)) {
            any = 0;
            for (unsigned j = 0; j < LANES; ++j) {
                take(state[j], in[j][i], o[j]);
                any |= state[j];
            }
            ++i;
        }
        for (unsigned j = 0; j < LANES; ++j) {
            in[j] += i;
            if (state[j] & IN_BODY)
                in[j] = skip_body(state[j], in[j], at[j]->end, o[j]);
        }
    }
}

// Cuts [p, end) into regions and gives each unit room for its output in
// scratch. Returns the units to run, in units.
std::size_t plan_regions(Region (&regions)[REGIONS], Unit* (&units)[2 * REGIONS], State state,
                         const unsigned char* p, const unsigned char* end, unsigned char* scratch)
{
    const auto n = static_cast<std::size_t>(end - p);
    const unsigned char* from = p;
    for (unsigned j = 0; j < REGIONS; ++j) {
        const unsigned char* split = from;
        if (j > 0) {
            const unsigned char* target = std::max(p + n * j / REGIONS, from);
            split = split_near(target, from, j > 1 || place_of(state) == OUTSIDE, end);
            regions[j - 1].rest.end = split;
        }
        Region& r = regions[j];
        // The first region is all rest, from the state carried in.
        r = {{split, split, state_of(OUTSIDE, 0), nullptr, nullptr}, nullptr,
             {split, end, state, nullptr, nullptr}, false};
        from = split;
    }
    for (unsigned j = 1; j < REGIONS; ++j) {
        Region& r = regions[j];
        const unsigned char* note = first_note(r.lead.begin, r.rest.end);
        if (note != r.rest.end) {
            r.note = note;
            r.lead.end = note;
            r.rest.begin = note + 1;
            r.rest.state = step_at(state_of(OUTSIDE, 0), *note).next;
        } else {
            r.lead.end = r.rest.end;
            r.rest.begin = r.rest.end;
        }
        r.lead_in_order = r.lead.end - r.lead.begin < static_cast<long>(LEAD_IN_ORDER);
    }
    std::size_t count = 0;
    auto add = [&](Unit& u) {
        u.out = u.out_end = scratch;
        if (u.begin == u.end)
            return;
        scratch += MDC_MAX_STEP_OUT * static_cast<std::size_t>(u.end - u.begin);
        units[count++] = &u;
    };
    for (Region& r : regions) {
        if (!r.lead_in_order)
            add(r.lead);
        add(r.rest);
    }
    return count;
}

// Translates [p, end), at most STREAM_PIECE bytes, on interleaved chains
// into the writer.
void put_streams(State& state, const unsigned char* p, const unsigned char* end, Writer& out)
{
    unsigned char scratch[MDC_MAX_STEP_OUT * STREAM_PIECE];
    Region regions[REGIONS];
    Unit* units[2 * REGIONS];
    run_units(units, plan_regions(regions, units, state, p, end, scratch), p);

    // In order, each region from the state the one before left.
    for (unsigned j = 0; j < REGIONS; ++j) {
        const Region& r = regions[j];
        if (j > 0) {
            if (r.lead_in_order) {
                put_serial(state, r.lead.begin, r.lead.end, out);
            } else {
                put_bytes(out, r.lead.out, static_cast<std::size_t>(r.lead.out_end - r.lead.out));
                state = state_of(place_of(r.lead.state), digit_of(state));
            }
            if (r.note == nullptr)
                continue;
            put_serial(state, r.note, r.note + 1, out);
        }
        put_bytes(out, r.rest.out, static_cast<std::size_t>(r.rest.out_end - r.rest.out));
        if (r.rest.begin != r.rest.end)
            state = r.rest.state;
    }
}

}  // namespace

std::size_t mdc_step(MdcMachine& m, unsigned char c, unsigned char* o)
{
    const Step& s = step_at(state_of(m), c);
    std::memcpy(o, s.out, MDC_MAX_STEP_OUT);
    set_machine(m, s.next);
    return s.count;
}

void mdc_scalar_bytes(MdcMachine& m, Reader& in, Writer& out, std::size_t limit)
{
    const unsigned char* p = in.block.data() + in.pos;
    const unsigned char* const end = p + std::min(limit, in.end - in.pos);
    State state = state_of(m);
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
