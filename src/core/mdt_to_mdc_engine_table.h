// The MDT to MDC machine as a table, one per mode. A state folds in the
// octave and the note letter that waits for its accidental, so that one step
// is one look-up: the bytes to write, their count and the next state. The
// counts never depend on the octave, which lets a run that guessed the octave
// be repaired in place. The preamble states are not in the table: they are
// met once, before the body.
#pragma once

#include <cstddef>

#include "core/mdt_to_mdc_machine.h"

namespace quv {

// A state is sub_state * 8 + octave, except the octave digit's, which has
// none: the digit replaces it.
enum DfaSubState : unsigned {
    DFA_NORMAL,
    DFA_NUMBER,
    DFA_NOTE_A,  // DFA_NOTE_A + letter - 'A' for the seven letters
    DFA_COMMENT_START = DFA_NOTE_A + 7,
    DFA_COPY_LINE,
    DFA_SKIP_LINE,
    DFA_SUB_STATES,
};
inline constexpr unsigned DFA_OCTAVE_DIGIT = DFA_SUB_STATES * 8;
inline constexpr unsigned DFA_STATES = DFA_OCTAVE_DIGIT + 1;

inline constexpr unsigned dfa_state(unsigned sub_state, int octave)
{
    return sub_state * 8 + static_cast<unsigned>(octave & 7);
}
inline constexpr int dfa_octave(unsigned state) { return static_cast<int>(state & 7); }
// The two line states are last but one: a single compare tells them.
inline constexpr bool dfa_in_line(std::size_t state) { return state - std::size_t{DFA_COPY_LINE} * 8 < 16; }

// Four bytes, so that a step stores the entry whole and keeps the first
// `count`: the next step's store lands where the unwanted rest went. The
// count is the last byte, which a little-endian load gives by one shift.
struct DfaEntry {
    unsigned char bytes[2];
    unsigned char next;
    unsigned char count;
};
static_assert(sizeof(DfaEntry) == 4);

// Indexed by byte * DFA_STATES + state: one byte's column of states shares a
// few cache lines. The next states again on their own, so that the state
// chain loads its next link straight, with no shift or mask on the entry.
struct DfaTable {
    DfaEntry at[256 * DFA_STATES];
    unsigned char next[256 * DFA_STATES];
};

extern const DfaTable mdt_dfa_unpacked;
extern const DfaTable mdt_dfa_packed;

inline const DfaTable* dfa_table(bool packed) { return packed ? &mdt_dfa_packed : &mdt_dfa_unpacked; }

// The table state of a machine outside the preamble, and back.
unsigned dfa_state_of(const MdtMachine& m);
void set_dfa_state(MdtMachine& m, unsigned state);

}  // namespace quv
