// The MDT to MDC scalar engine: the table machine of
// mdt_to_mdc_engine_table.h, a step per byte with no branch on the data.
// Each step stores the entry's four bytes and advances by its count.
//
// One state chain is bound by load latency, so a block is cut into pieces and
// a piece into segments that begin just after a line feed, where the state is
// NORMAL and only the octave is unknown. A few chains run segments side by
// side, each from a guessed octave; a serial pass then takes the segments in
// order and, where the guess was wrong, reruns the segment's start from the
// true state up to its first octave digit, after which both runs are in the
// same state. Counts do not depend on the octave, so the rerun writes over
// exactly the bytes it corrects. Chains take a comment line's body by memchr;
// input that is mostly long comment lines goes back to the caller's line
// copy at each one instead.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/comment_line.h"
#include "core/mdt_to_mdc_engine_table.h"
#include "core/mdt_to_mdc_machine.h"

namespace quv {
namespace {

constexpr std::size_t CHAINS = 4;
constexpr std::size_t BATCH = 64;       // steps each chain takes between checks
constexpr std::size_t LINE_CHECK = 16;  // steps between looks for a comment line
constexpr std::size_t PIECE = std::size_t{32} * 1024;
constexpr std::size_t SEGMENT = std::size_t{8} * 1024;  // a segment runs on to the next line feed after this
constexpr std::size_t GUESS_LOOKBACK = 512;
constexpr std::size_t SHORT_REPAIR = 512;
constexpr std::size_t MAX_SEGMENTS = PIECE / SEGMENT + 1;
constexpr std::size_t MAX_OUT_PER_BYTE = 2;
constexpr std::size_t STORE_SLACK = sizeof(DfaEntry);  // a step stores more than it keeps
constexpr std::size_t NO_SEGMENT = MAX_SEGMENTS;
static_assert(MAX_OUT_PER_BYTE * PIECE + MAX_SEGMENTS * STORE_SLACK <= MDT_ENGINE_SCRATCH);
constexpr std::size_t STRETCH = 64;  // a piece this short goes one step at a time
// Input of long comment lines goes a line at a time: lines this long, on
// average, in most of a piece; back to chains after NO_LINE_SPAN bytes
// without a comment line.
constexpr std::size_t LONG_LINE = 256;
constexpr std::size_t NO_LINE_SPAN = 256;

// Where byte c's column starts. Multiplied in 32 bits: GCC makes a 64-bit
// multiply by the state count three instructions instead of one.
inline std::size_t column(unsigned char c)
{
    const unsigned first = unsigned{c} * DFA_STATES;
    return first;
}

inline DfaEntry entry(const DfaTable* table, std::size_t state, unsigned char c)
{
    DfaEntry e;
    std::memcpy(&e, &table->at[column(c) + state], sizeof e);
    return e;
}

// The state is a size_t so that the index needs no widening on the chain;
// the entry is moved as a word, whose top byte is the count.
inline void step(const DfaTable* table, std::size_t& state, unsigned char*& o, unsigned char c)
{
    const std::size_t at = column(c) + state;
    std::uint32_t word;
    std::memcpy(&word, &table->at[at], sizeof word);
    std::memcpy(o, &word, sizeof word);
    if constexpr (std::endian::native == std::endian::little)
        o += word >> 24;
    else
        o += table->at[at].count;
    state = table->next[at];
}

struct Segment {
    const unsigned char* begin;
    const unsigned char* end;
    unsigned char* out;  // room for all it can write, in the piece's scratch
    unsigned char* out_end;
    unsigned first_state;  // the state its chain started in: the true one only for the first
    unsigned last_state;
};

// True when one of the eight bytes of word is 'O' or 'o'.
bool has_octave_letter(std::uint64_t word)
{
    constexpr std::uint64_t ones = 0x0101010101010101;
    const std::uint64_t x = (word | ones * 0x20) ^ (ones * 'o');
    return ((x - ones) & ~x & ones * 0x80) != 0;
}

// The last 'O' in [from, at) that has a byte after it there, or null.
const unsigned char* last_octave_letter(const unsigned char* from, const unsigned char* at)
{
    const unsigned char* p = at;  // [p - 1, at) holds no such 'O'
    while (p - from >= 9) {
        std::uint64_t word;
        std::memcpy(&word, p - 9, sizeof word);
        if (has_octave_letter(word))
            break;
        p -= 8;
    }
    for (; p - from >= 2; --p)
        if ((p[-2] | 0x20) == 'o')
            return p - 2;
    return nullptr;
}

// The octave a segment most likely starts in: the one set by the last 'O'
// between from and at that is not in a comment, else the guess before. A
// wrong guess costs a repair, never a wrong byte. The search looks back only
// a little way: a longer one costs more than it saves on text with few or
// no 'O's.
int guess_octave(const unsigned char* from, const unsigned char* at, int before)
{
    for (const unsigned char* o = last_octave_letter(from, at); o != nullptr; o = last_octave_letter(from, o)) {
        const unsigned char* line = o;
        while (line > from && line[-1] != '\n' && line[-1] != ';')
            --line;
        if (line == from || line[-1] == '\n')
            return (o[1] - '1') & 7;
        while (line > from && line[-1] != '\n')
            --line;
        o = line + 1;  // the search goes on before this comment line
    }
    return before;
}

// Cuts [begin, end) into segments that start just after a line feed (the
// first excepted), laid out in scratch with room for their output.
std::size_t cut_segments(const unsigned char* begin, const unsigned char* end, unsigned state, Segment* segments,
    unsigned char* scratch)
{
    int guess = state == DFA_OCTAVE_DIGIT ? DEFAULT_OCTAVE_FIELD : dfa_octave(state);
    std::size_t count = 0;
    for (const unsigned char* p = begin; p < end; ++count) {
        const unsigned char* cut = end;
        if (static_cast<std::size_t>(end - p) > SEGMENT + SEGMENT / 2) {
            const LineRest rest = line_rest(p + SEGMENT, end);
            if (rest.ended)
                cut = p + SEGMENT + rest.size;
        }
        unsigned first_state = state;
        if (count > 0) {
            guess = guess_octave(p - std::min(GUESS_LOOKBACK, static_cast<std::size_t>(p - begin)), p, guess);
            first_state = dfa_state(DFA_NORMAL, guess);
        }
        segments[count] = {p, cut, scratch, scratch, first_state, 0};
        scratch += MAX_OUT_PER_BYTE * static_cast<std::size_t>(cut - p) + STORE_SLACK;
        p = cut;
    }
    return count;
}

struct Chain {
    const unsigned char* in;
    const unsigned char* in_end;
    unsigned char* out;
    unsigned state;
    std::size_t segment;  // NO_SEGMENT while the chain idles
};

// What an idle chain chews on so that the batch needs no test per chain.
constexpr unsigned char idle_input[BATCH] = {};

// Steps every chain up to `steps` times, stopping early once a chain is in a
// comment line's body, which ready_chain takes in one piece.
template <std::size_t... k>
void run_batch(const DfaTable* table, Chain (&chains)[CHAINS], std::size_t steps, std::index_sequence<k...> /*chains*/)
{
    const unsigned char* in[CHAINS] = {chains[k].in...};
    unsigned char* out[CHAINS] = {chains[k].out...};
    std::size_t state[CHAINS] = {chains[k].state...};
    std::size_t i = 0;
    while (i < steps) {
        const std::size_t stop = std::min(steps, i + LINE_CHECK);
        for (; i < stop; ++i)
            (step(table, state[k], out[k], in[k][i]), ...);
        if ((dfa_in_line(state[k]) || ...))
            break;
    }
    ((chains[k].in += i, chains[k].out = out[k], chains[k].state = static_cast<unsigned>(state[k])), ...);
}

// Takes the rest of a comment line in one piece; long ones are common.
std::size_t take_line(Chain& chain)
{
    const LineRest rest = line_rest(chain.in, chain.in_end);
    take_line_rest(chain.in, rest, chain.out, chain.state / 8 == DFA_COPY_LINE);
    if (rest.ended)
        chain.state = dfa_state(DFA_NORMAL, dfa_octave(chain.state));
    return rest.size;
}

struct ChainQueue {
    Segment* segments;
    std::size_t count;
    std::size_t next = 0;
    unsigned char* idle_out;     // where idle chains write
    std::size_t line_bytes = 0;  // taken by take_line
    std::size_t lines = 0;
};

// Readies a chain for the next batch: takes its comment line, and moves on
// to the next segment when its own is done. Returns false when the chain is
// left idle with no segment to take.
bool ready_chain(Chain& chain, ChainQueue& queue)
{
    for (;;) {
        if (chain.segment == NO_SEGMENT) {
            if (queue.next == queue.count) {
                chain = {idle_input, idle_input + BATCH, queue.idle_out, DFA_NORMAL, NO_SEGMENT};
                return false;
            }
            const Segment& g = queue.segments[queue.next];
            chain = {g.begin, g.end, g.out, g.first_state, queue.next};
            ++queue.next;
        }
        if (dfa_in_line(chain.state) && chain.in < chain.in_end) {
            queue.line_bytes += take_line(chain);
            ++queue.lines;
        }
        if (chain.in < chain.in_end)
            return true;
        Segment& g = queue.segments[chain.segment];
        g.out_end = chain.out;
        g.last_state = chain.state;
        chain.segment = NO_SEGMENT;
    }
}

// Runs the segments; returns whether most of their bytes were in long
// comment lines, which go quicker one at a time.
bool run_chains(const DfaTable* table, Segment* segments, std::size_t count, std::size_t total)
{
    unsigned char idle_out[MAX_OUT_PER_BYTE * BATCH + STORE_SLACK];
    ChainQueue queue{segments, count, 0, idle_out};
    Chain chains[CHAINS];
    for (Chain& chain : chains)
        chain.segment = NO_SEGMENT;
    for (;;) {
        bool busy = false;
        std::size_t steps = BATCH;
        for (Chain& chain : chains) {
            busy = ready_chain(chain, queue) || busy;
            steps = std::min(steps, static_cast<std::size_t>(chain.in_end - chain.in));
        }
        if (!busy)
            return queue.line_bytes > total / 4 * 3 && queue.line_bytes / LONG_LINE > queue.lines;
        run_batch(table, chains, steps, std::make_index_sequence<CHAINS>{});
    }
}

// Reruns up to limit bytes of a segment from state, until its first octave
// digit makes the rest of the chain's run right, writing only what each step
// keeps: the bytes after the stop are the chain's and right. True when the
// segment is right then, with state its last state.
bool repair(const DfaTable* table, const Segment& g, unsigned& state, std::size_t limit)
{
    unsigned char* o = g.out;
    const unsigned char* const end = g.begin + std::min(limit, static_cast<std::size_t>(g.end - g.begin));
    const unsigned char* p = g.begin;
    for (; p < end; ++p) {
        const DfaEntry e = entry(table, state, *p);
        // Only a first byte can be a note byte; a second is always the input
        // byte, the same in both runs.
        if (e.count > 0)
            o[0] = e.bytes[0];
        if (e.next == DFA_OCTAVE_DIGIT) {
            state = g.last_state;
            return true;
        }
        o += e.count;
        state = e.next;
    }
    return p == g.end;
}

// Where a chain guessed wrong, the segment before most likely ended in the
// true state. A short rerun from there puts most segments right; the rest,
// which set no octave for long, run once more side by side from it.
void rerun_wrong_guesses(const DfaTable* table, Segment* segments, std::size_t count)
{
    Segment again[MAX_SEGMENTS];
    std::size_t again_of[MAX_SEGMENTS];
    std::size_t redo = 0;
    for (std::size_t j = 1; j < count; ++j) {
        Segment& g = segments[j];
        unsigned state = segments[j - 1].last_state;
        if (g.first_state == state)
            continue;
        g.first_state = state;  // what its output follows from now
        if (repair(table, g, state, SHORT_REPAIR)) {
            g.last_state = state;
        } else {
            again[redo] = g;
            again_of[redo++] = j;
        }
    }
    if (redo == 0)
        return;
    run_chains(table, again, redo, 0);
    for (std::size_t i = 0; i < redo; ++i)
        segments[again_of[i]] = again[i];
}

// Translates [begin, end) from state; returns the state after it and sets
// mostly_lines when most of it were long comment lines.
unsigned translate_piece(const DfaTable* table, unsigned state, const unsigned char* begin, const unsigned char* end,
    Writer& out, unsigned char* scratch, bool& mostly_lines)
{
    Segment segments[MAX_SEGMENTS];
    const std::size_t count = cut_segments(begin, end, state, segments, scratch);
    mostly_lines = run_chains(table, segments, count, static_cast<std::size_t>(end - begin));
    rerun_wrong_guesses(table, segments, count);
    // Only a segment whose segment before was itself wrong is still wrong.
    for (std::size_t j = 0; j < count; ++j) {
        const Segment& g = segments[j];
        unsigned last = state;
        if (g.first_state != state)
            repair(table, g, last, static_cast<std::size_t>(g.end - g.begin));
        else
            last = g.last_state;
        put_bytes(out, g.out, static_cast<std::size_t>(g.out_end - g.out));
        state = last;
    }
    return state;
}

// Steps through at most STRETCH bytes from p, stopping early at the body of
// a comment line when asked; returns where it stopped.
const unsigned char* step_stretch(const DfaTable* table, unsigned& state, const unsigned char* p,
    const unsigned char* end, Writer& out, bool stop_in_line)
{
    unsigned char scratch[MAX_OUT_PER_BYTE * STRETCH + STORE_SLACK];
    const bool direct = !out.exact && room(out) >= sizeof scratch;
    unsigned char* const o_begin = direct ? write_cursor(out) : scratch;
    unsigned char* o = o_begin;
    end = p + std::min(STRETCH, static_cast<std::size_t>(end - p));
    std::size_t s = state;
    for (; p < end && !(stop_in_line && dfa_in_line(s)); ++p)
        step(table, s, o, *p);
    state = static_cast<unsigned>(s);
    if (direct)
        out.len += static_cast<std::size_t>(o - o_begin);
    else
        put_bytes(out, scratch, static_cast<std::size_t>(o - o_begin));
    return p;
}

}  // namespace

void mdt_engine_block(MdtMachine& m, Reader& in, Writer& out, unsigned char* scratch)
{
    const DfaTable* table = dfa_table(m.packed);
    unsigned state = dfa_state_of(m);
    const unsigned char* p = in.block.data() + in.pos;
    const unsigned char* const end = in.block.data() + in.end;
    while (p < end && !out.failed) {
        const auto left = static_cast<std::size_t>(end - p);
        if (m.mostly_lines) {
            // Up to the next comment line, which the caller copies or skips
            // in one piece; a long stretch without one ends this way.
            const unsigned char* stop = p + std::min(NO_LINE_SPAN, left);
            while (p < stop && !dfa_in_line(state))
                p = step_stretch(table, state, p, stop, out, true);
            if (dfa_in_line(state))
                break;
            m.mostly_lines = left < NO_LINE_SPAN;
        } else if (left <= STRETCH) {
            p = step_stretch(table, state, p, end, out, false);
        } else {
            const unsigned char* piece_end = p + std::min(PIECE, left);
            state = translate_piece(table, state, p, piece_end, out, scratch, m.mostly_lines);
            p = piece_end;
        }
    }
    in.pos = static_cast<std::size_t>(p - in.block.data());
    set_dfa_state(m, state);
}

void mdt_engine_bytes(MdtMachine& m, Reader& in, Writer& out, std::size_t limit)
{
    const DfaTable* table = dfa_table(m.packed);
    unsigned state = dfa_state_of(m);
    const unsigned char* p = in.block.data() + in.pos;
    const unsigned char* const end = p + std::min(limit, in.end - in.pos);
    // A comment line's body goes back to the caller's line copy.
    while (p < end && !dfa_in_line(state))
        p = step_stretch(table, state, p, end, out, true);
    in.pos = static_cast<std::size_t>(p - in.block.data());
    set_dfa_state(m, state);
}

}  // namespace quv
