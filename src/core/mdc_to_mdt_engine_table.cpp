// The MDC to MDT table, built at compile time: every (place, digit, byte)
// worked out once here as the per-byte loop would handle it.
#include "core/mdc_to_mdt_engine_table.h"

#include "core/mdc_format.h"

namespace quv::mdc_dfa {

namespace {

// The byte c in one place and digit, as the per-byte reference loop treats it.
constexpr Step rule(Place place, unsigned digit, unsigned char c)
{
    Step s{};
    auto put = [&s](unsigned char b) { s.out[s.count++] = b; };
    Place next = place;
    switch (place) {
    case OUTSIDE:
    case NOTED:
        next = OUTSIDE;
        if (c == ';') {
            next = HELD_SEMICOLON;
        } else if ((c & NOTE_BIT) && semitone_of(c) < 12) {
            auto note_digit = static_cast<unsigned>(1 + octave_field_of(c));
            if (note_digit != digit) {
                put('O');
                put(static_cast<unsigned char>('0' + note_digit));
                if (digit == 0)
                    next = NOTED;
                digit = note_digit;
            }
            for (char ch : note_names[semitone_of(c)])
                put(static_cast<unsigned char>(ch));
        } else {
            put(c);  // text, and high bytes that no note makes
        }
        break;
    case HELD_SEMICOLON:
    case HELD_HASH:
        if (place == HELD_SEMICOLON && c == '#') {
            next = HELD_HASH;
        } else if (place == HELD_SEMICOLON ? c == CTRL_Z : c == '@') {
            next = LINE_DROPPED;
        } else {
            put(';');
            if (place == HELD_HASH)
                put('#');
            put(c);
            // A short comment like ";x" then ends by the table alone.
            next = c == '\n' ? OUTSIDE : place == HELD_SEMICOLON ? LINE_OPENED : LINE_WRITTEN;
        }
        break;
    case LINE_OPENED:
    case LINE_WRITTEN:
        put(c);
        next = c == '\n' ? OUTSIDE : LINE_WRITTEN;
        break;
    case LINE_DROPPED:
    case PLACES: next = c == '\n' ? OUTSIDE : LINE_DROPPED; break;
    }
    s.next = static_cast<std::uint16_t>(state_of(next, digit));
    return s;
}

constexpr StepTable build()
{
    StepTable t{};
    for (unsigned place = 0; place < PLACES; ++place)
        for (unsigned digit = 0; digit < DIGITS; ++digit)
            for (unsigned c = 0; c < BYTES; ++c)
                t.at[state_of(static_cast<Place>(place), digit) + c] =
                    rule(static_cast<Place>(place), digit, static_cast<unsigned char>(c));
    for (unsigned c = 0; c < BYTES; ++c)
        t.at[IDLE + c].next = static_cast<std::uint16_t>(IDLE);
    return t;
}

}  // namespace

constexpr StepTable table = build();
static_assert(sizeof(table) <= std::size_t{128} * 1024);

// The state of a machine, and back. From col 3 on a comment line is
// LINE_WRITTEN or LINE_DROPPED, whatever col says.
State state_of(const MdcMachine& m)
{
    Place place = OUTSIDE;
    if (m.col == 1)
        place = HELD_SEMICOLON;
    else if (m.col == 2)
        place = m.suppress ? HELD_HASH : LINE_OPENED;
    else if (m.col >= 3)
        place = m.suppress ? LINE_DROPPED : LINE_WRITTEN;
    auto digit = static_cast<unsigned>(m.octave_digit - '0');
    return state_of(place, digit);
}

void set_machine(MdcMachine& m, State state)
{
    Place place = place_of(state);
    m.octave_digit = static_cast<unsigned char>('0' + digit_of(state));
    m.suppress = place == HELD_HASH || place == LINE_DROPPED;
    switch (place) {
    case OUTSIDE:
    case NOTED: m.col = 0; break;
    case HELD_SEMICOLON: m.col = 1; break;
    case HELD_HASH:
    case LINE_OPENED: m.col = 2; break;
    default: m.col = COL_PAST_THIRD; break;
    }
}

}  // namespace quv::mdc_dfa
