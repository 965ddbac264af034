// The MDC to MDT step as a table: a state is the place in a line and the
// octave digit last written; one entry per state and byte holds the bytes
// to write and the next state. Built at compile time from the rules of the
// per-byte loop; the scalar engine (mdc_to_mdt_engine.cpp) runs it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/mdc_to_mdt_machine.h"

namespace quv::mdc_dfa {

// Where the byte in hand falls.
enum Place : unsigned {
    OUTSIDE,         // text outside comments
    HELD_SEMICOLON,  // a comment's ';' held back
    HELD_HASH,       // ";#" held back: a signature line unless '@' follows
    LINE_OPENED,     // a comment's first byte written: one more by the table
    NOTED,           // OUTSIDE, just after the first note since digit '0'
    LINE_WRITTEN,    // the rest of a comment line is copied
    LINE_DROPPED,    // the rest of a signature line is dropped
    PLACES
};

// Octave digits '0' (none written yet) to '8'.
constexpr unsigned DIGITS = 9;
constexpr unsigned BYTES = 256;

// Table rows: the opening places and NOTED by digit, then a row that
// writes nothing and never leaves (for a chain that has finished), then
// from BODY_ROW on the rest of a comment line, which a chain may leave the
// table for: the table takes it too, a byte at a time.
constexpr unsigned IDLE_ROW = LINE_WRITTEN * DIGITS;
constexpr unsigned BODY_ROW = IDLE_ROW + 1;
constexpr unsigned ROWS = BODY_ROW + (PLACES - LINE_WRITTEN) * DIGITS;

// A state is its row times BYTES: the entry for byte c is at state + c.
using State = std::size_t;
constexpr State IDLE = State{IDLE_ROW} * BYTES;
constexpr State BODY = State{BODY_ROW} * BYTES;  // the rest of a comment line from here on

constexpr unsigned row_of(Place place, unsigned digit)
{
    return place < LINE_WRITTEN ? place * DIGITS + digit : BODY_ROW + (place - LINE_WRITTEN) * DIGITS + digit;
}

constexpr State state_of(Place place, unsigned digit) { return State{row_of(place, digit)} * BYTES; }

constexpr Place place_of(State state)
{
    auto row = static_cast<unsigned>(state / BYTES);
    return static_cast<Place>(row < BODY_ROW ? row / DIGITS : LINE_WRITTEN + (row - BODY_ROW) / DIGITS);
}

// From BODY_ROW on: LINE_WRITTEN, then LINE_DROPPED, by digit.
static_assert(row_of(LINE_WRITTEN, 0) == BODY_ROW && row_of(LINE_DROPPED, 0) == BODY_ROW + DIGITS &&
              row_of(LINE_DROPPED, 0) + DIGITS == ROWS);

constexpr unsigned digit_of(State state)
{
    auto row = static_cast<unsigned>(state / BYTES);
    return (row < BODY_ROW ? row : row - BODY_ROW) % DIGITS;
}

// What one byte does in one state: the bytes to write (only the first count
// are output; all four are stored) and the next state.
struct Step {
    unsigned char out[MDC_MAX_STEP_OUT];
    unsigned char count;
    std::uint16_t next;
};
static_assert(ROWS * BYTES <= 65536);

struct StepTable {
    Step at[ROWS * BYTES];
};

extern const StepTable table;

// The state of a machine, and back. From col 3 on a comment line is
// LINE_WRITTEN or LINE_DROPPED, whatever col says.
State state_of(const MdcMachine& m);
void set_machine(MdcMachine& m, State state);

}  // namespace quv::mdc_dfa
