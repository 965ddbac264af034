// The MDC to MDT scalar engine: a table-driven DFA
// (mdc_to_mdt_engine_table.h) whose state is the place in a line and the
// octave digit last written. Each byte costs one table entry and one
// four-byte store, with no branch on the byte. To hide the latency of the
// state chain, a piece of a block is cut into segments where only the
// octave digit is unknown (after a line feed, or in text with no ';' since
// one), run on a few interleaved chains from digit '0'; once the digit
// coming into a segment is known, the 'O' and digit its first note wrote
// are kept or dropped. A chain found in the rest of a comment line leaves
// the table for memchr and one copy, and pieces made mostly of comment
// lines run on one chain straight into the writer.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/comment_line.h"
#include "core/mdc_format.h"
#include "core/mdc_to_mdt_engine_table.h"
#include "core/mdc_to_mdt_machine.h"

namespace quv {

namespace {

using namespace mdc_dfa;

inline const Step& step_at(State state, unsigned char c) { return table.at[state + c]; }

// One step: stores all four bytes, advances o by the count.
inline void take(State& state, unsigned char c, unsigned char*& o)
{
    const Step& s = step_at(state, c);
    std::memcpy(o, s.out, MDC_MAX_STEP_OUT);
    o += s.count;
    state = s.next;
}

// Bytes of comment lines taken by memchr.
struct BodyTally {
    std::size_t bytes = 0;
};

// In the rest of a comment line: copies or drops the bytes of [p, end)
// through its line feed.
inline void take_body(State& state, const unsigned char*& p, const unsigned char* end, unsigned char*& o,
    BodyTally& tally)
{
    const LineRest rest = line_rest(p, end);
    take_line_rest(p, rest, o, state < state_of(LINE_DROPPED, 0));  // LINE_WRITTEN
    tally.bytes += rest.size;
    if (rest.ended)
        state = state_of(OUTSIDE, digit_of(state));
}

// Translates [p, end) from state in one chain. o must have room for
// MDC_MAX_STEP_OUT bytes per input byte. Returns the new end of output.
unsigned char* run_serial(State& state, const unsigned char* p, const unsigned char* end, unsigned char* o,
    BodyTally& tally)
{
    while (p < end) {
        take(state, *p++, o);
        if (state >= BODY)
            take_body(state, p, end, o, tally);
    }
    return o;
}

// Input bytes per serial round into the writer.
constexpr std::size_t SERIAL_PIECE = 1024;

// Translates [p, end) in one chain into the writer, filling and writing its
// block at the same bytes as writing one byte at a time would.
void put_serial(State& state, const unsigned char* p, const unsigned char* end, Writer& out, unsigned char* scratch,
    BodyTally& tally)
{
    while (p < end) {
        std::size_t n = std::min(static_cast<std::size_t>(end - p), SERIAL_PIECE);
        if (!out.exact && room(out) >= MDC_MAX_STEP_OUT * n) {
            unsigned char* o = write_cursor(out);
            out.len += static_cast<std::size_t>(run_serial(state, p, p + n, o, tally) - o);
        } else {
            put_bytes(out, scratch, static_cast<std::size_t>(run_serial(state, p, p + n, scratch, tally) - scratch));
        }
        p += n;
    }
}

// A piece of a block is cut into SEGMENTS segments, run on CHAINS interleaved
// chains, each chain taking the next segment when its own ends. Three chains
// measured faster than two or four here (four run short of registers).
constexpr unsigned CHAINS = 3;
constexpr unsigned SEGMENTS = 6;
constexpr std::size_t PIECE = std::size_t{8} * 1024;
static_assert(MDC_MAX_STEP_OUT * PIECE <= MDC_ENGINE_SCRATCH && SERIAL_PIECE <= PIECE);
// Below this many bytes a piece runs as one chain.
constexpr std::size_t CHAINS_FROM = 1024;
// Rounds between looks for a chain in the rest of a comment line.
constexpr std::size_t BODY_CHECK = 64;
// How far back from a split target to look for the line feed that makes
// the place there known, before searching the whole way back.
constexpr std::size_t LOOK_BACK = 256;

// True when no ';' in [from, to) is left without a line feed after it.
// False too when there are more ';' than are worth a look each.
bool no_open_comment(const unsigned char* from, const unsigned char* to)
{
    constexpr int MOST_SEMICOLONS = 16;
    const unsigned char* last = nullptr;
    int seen = 0;
    for (const void* q; (q = std::memchr(from, ';', static_cast<std::size_t>(to - from))) != nullptr;) {
        if (++seen > MOST_SEMICOLONS)
            return false;
        from = last = static_cast<const unsigned char*>(q) + 1;
    }
    return last == nullptr || std::memchr(last, '\n', static_cast<std::size_t>(to - last)) != nullptr;
}

// A split at or after target where the place is OUTSIDE, given that it is
// OUTSIDE at from when from_outside: target itself when the last ';' or line
// feed before it is a line feed (or there is neither since from), else just
// after the next line feed; end when there is none.
const unsigned char* split_near(const unsigned char* target, const unsigned char* from, bool from_outside,
    const unsigned char* end)
{
    const unsigned char* low = target - std::min(LOOK_BACK, static_cast<std::size_t>(target - from));
    const unsigned char* q = target;
    while (q > low && q[-1] != '\n' && q[-1] != ';')
        --q;
    if (q > low ? q[-1] == '\n' : from_outside && no_open_comment(from, low))
        return target;
    return target + line_rest(target, end).size;
}

// A segment after the first starts OUTSIDE with the digit unknown, and runs
// from digit '0', so that its first note outside comments always writes 'O'
// and its digit. Everything else it writes is the same for any digit; once
// the digit coming in is known, that 'O' and digit are kept or dropped.
struct Segment {
    const unsigned char* begin;
    const unsigned char* end;
    State state;  // at begin, then at end
    unsigned char* out;
    unsigned char* out_end;
    unsigned char* first_o;  // where the first note's 'O' went; nullptr when none
    unsigned first_digit;
};

// Runs the segments on CHAINS chains in step. An idle chain runs IDLE over the
// piece's first bytes and stores into a spare word. A chain found in the
// rest of a comment line leaves the step for one memchr and copy.
void run_chains(Segment* const* queue, std::size_t count, const unsigned char* piece, BodyTally& tally)
{
    State state[CHAINS];
    const unsigned char* in[CHAINS];
    unsigned char* o[CHAINS];
    Segment* at[CHAINS] = {};
    unsigned char spare[MDC_MAX_STEP_OUT];
    std::size_t next = 0;
    for (unsigned j = 0; j < CHAINS; ++j) {
        state[j] = IDLE;
        in[j] = piece;
        o[j] = spare;
    }
    for (;;) {
        std::size_t rounds = 0;
        for (unsigned j = 0; j < CHAINS; ++j) {
            if (at[j] != nullptr && in[j] == at[j]->end) {
                at[j]->state = state[j];
                at[j]->out_end = o[j];
                at[j] = nullptr;
                state[j] = IDLE;
                o[j] = spare;
            }
            if (at[j] == nullptr && next < count) {
                at[j] = queue[next++];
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
            return;  // queued segments are never empty, so every chain is idle
        // The table takes comment lines too, so the look for one can wait
        // BODY_CHECK rounds; a check every round cost a third of the steps.
        std::size_t i = 0;
        bool in_body = false;
        while (i < rounds && !in_body) {
            const std::size_t stop = std::min(rounds, i + BODY_CHECK);
            // Four rounds a turn: the loop's own count and pointers cost
            // less than a step then.
#pragma GCC unroll 4
            for (; i < stop; ++i)
                for (unsigned j = 0; j < CHAINS; ++j)
                    take(state[j], in[j][i], o[j]);
            in_body = false;
            for (unsigned j = 0; j < CHAINS; ++j)
                in_body = in_body || state[j] >= BODY;
        }
        for (unsigned j = 0; j < CHAINS; ++j) {
            in[j] += i;
            if (state[j] >= BODY)
                take_body(state[j], in[j], at[j]->end, o[j], tally);
        }
    }
}

// Cuts [p, end) into segments, gives each room for its output in scratch,
// and queues those that are not empty. Returns how many it queued.
std::size_t cut_segments(Segment (&segments)[SEGMENTS], Segment* (&queue)[SEGMENTS], State state,
    const unsigned char* p, const unsigned char* end, unsigned char* scratch)
{
    const auto n = static_cast<std::size_t>(end - p);
    const unsigned char* from = p;
    std::size_t count = 0;
    for (unsigned j = 0; j < SEGMENTS; ++j) {
        const unsigned char* split = from;
        if (j > 0) {
            const unsigned char* target = std::max(p + n * j / SEGMENTS, from);
            split = split_near(target, from, j > 1 || place_of(state) == OUTSIDE || place_of(state) == NOTED, end);
        }
        const unsigned char* next_split = j + 1 < SEGMENTS ? nullptr : end;
        segments[j] = {split, next_split, j == 0 ? state : state_of(OUTSIDE, 0), nullptr, nullptr, nullptr, 0};
        if (j > 0)
            segments[j - 1].end = split;
        from = split;
    }
    for (Segment& r : segments) {
        r.out = r.out_end = scratch;
        if (r.begin == r.end)
            continue;
        scratch += MDC_MAX_STEP_OUT * static_cast<std::size_t>(r.end - r.begin);
        queue[count++] = &r;
    }
    return count;
}

// Where a segment after the first wrote its first note: its start stepped
// again from digit '0', counting what it writes, to the note (the bytes
// before it are the same whatever the digit). Notes are close together,
// so this is short; keeping it out of the chains keeps them lean.
void find_first_note(Segment& r)
{
    State state = state_of(OUTSIDE, 0);
    std::size_t made = 0;
    for (const unsigned char* p = r.begin; p < r.end;) {
        const Step& s = step_at(state, *p++);
        if (place_of(s.next) == NOTED) {
            r.first_o = r.out + made;
            r.first_digit = digit_of(s.next);
            return;
        }
        made += s.count;
        state = s.next;
        if (state >= BODY) {
            const LineRest rest = line_rest(p, r.end);
            made += state < state_of(LINE_DROPPED, 0) ? rest.size : 0;
            p += rest.size;
            state = state_of(OUTSIDE, 0);
        }
    }
}

// Translates [p, end), at most PIECE bytes, on interleaved chains
// into the writer.
void put_chains(State& state, const unsigned char* p, const unsigned char* end, Writer& out, unsigned char* scratch,
    BodyTally& tally)
{
    Segment segments[SEGMENTS];
    Segment* queue[SEGMENTS];
    run_chains(queue, cut_segments(segments, queue, state, p, end, scratch), p, tally);

    // In order, each segment from the state the one before left.
    for (unsigned j = 0; j < SEGMENTS; ++j) {
        Segment& r = segments[j];
        if (r.begin == r.end)
            continue;
        const unsigned char* rest = r.out;
        if (j > 0)
            find_first_note(r);
        if (j > 0 && r.first_o != nullptr) {
            put_bytes(out, r.out, static_cast<std::size_t>(r.first_o - r.out));
            rest = r.first_o + (digit_of(state) == r.first_digit ? 2 : 0);  // no 'O' and digit
        }
        put_bytes(out, rest, static_cast<std::size_t>(r.out_end - rest));
        if (j == 0 || r.first_o != nullptr)
            state = r.state;
        else
            state = state_of(place_of(r.state), digit_of(state));  // no note: the digit runs on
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

void mdc_engine_bytes(MdcMachine& m, Reader& in, Writer& out, std::size_t limit, unsigned char* scratch)
{
    const unsigned char* p = in.block.data() + in.pos;
    const unsigned char* const end = p + std::min(limit, in.end - in.pos);
    State state = state_of(m);
    bool mostly_comments = m.mostly_comments;
    while (p < end && !out.failed) {
        std::size_t n = std::min(static_cast<std::size_t>(end - p), PIECE);
        BodyTally tally;
        if (n >= CHAINS_FROM && !mostly_comments)
            put_chains(state, p, p + n, out, scratch, tally);
        else
            put_serial(state, p, p + n, out, scratch, tally);
        // Where comment lines fill most of the text, one chain writing
        // straight into the writer's block beats chains and their scratch.
        mostly_comments = tally.bytes >= n / 2;
        p += n;
    }
    in.pos = static_cast<std::size_t>(p - in.block.data());
    set_machine(m, state);
    m.mostly_comments = mostly_comments;
}

}  // namespace quv
