// The MDT to MDC tables, built at compile time from the semitone tables:
// every (state, byte) pair is worked out once here as the per-byte loop
// would handle it.
#include "core/mdt_to_mdc_engine_table.h"

#include "core/mdc_format.h"

namespace quv {

namespace {

constexpr bool is_letter_a_to_g(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'g'; }
constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

constexpr void emit(DfaEntry& e, unsigned char byte) { e.bytes[e.count++] = byte; }

// What a byte does outside any note, number or comment, after whatever the
// entry already writes.
constexpr void from_normal(DfaEntry& e, bool packed, int octave, unsigned char c)
{
    unsigned char upper = (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 0x20) : c;
    unsigned next = DFA_NORMAL;
    if (c == ';') {
        next = DFA_COMMENT_START;
    } else if (is_letter_a_to_g(c)) {
        next = DFA_NOTE_A + (upper - 'A');
    } else if (upper == '*' || upper == '+' || upper == 'L' || upper == 'T') {
        emit(e, c);
        next = packed ? DFA_NUMBER : DFA_NORMAL;  // unpacked, digits are text anyway
    } else if (upper == 'O') {
        e.next = DFA_OCTAVE_DIGIT;
        return;
    } else if (upper == 'R' || (c != CTRL_Z && !packed)) {
        emit(e, c);  // a rest always, other text only when not packing
    }
    e.next = static_cast<unsigned char>(dfa_state(next, octave));
}

constexpr DfaEntry transition(bool packed, unsigned state, unsigned char c)
{
    DfaEntry e{};
    if (state == DFA_OCTAVE_DIGIT) {
        e.next = static_cast<unsigned char>(dfa_state(DFA_NORMAL, c - '1'));
        return e;
    }
    const unsigned sub = state / 8;
    const int octave = dfa_octave(state);
    const auto line_end_or = [&](unsigned sub_state) {
        e.next = static_cast<unsigned char>(dfa_state(c == '\n' ? DFA_NORMAL : sub_state, octave));
    };
    if (sub == DFA_NORMAL) {
        from_normal(e, packed, octave, c);
    } else if (sub == DFA_NUMBER) {
        if (is_digit(c)) {
            emit(e, c);
            e.next = static_cast<unsigned char>(state);
        } else {
            from_normal(e, packed, octave, c);
        }
    } else if (sub < DFA_COMMENT_START) {
        const unsigned letter = sub - DFA_NOTE_A;
        if (c == '#' || c == '+') {
            emit(e, sharp_note_byte(octave, static_cast<int>(letter)));
            e.next = static_cast<unsigned char>(dfa_state(DFA_NORMAL, octave));
        } else if (c == '-') {
            emit(e, flat_note_byte(octave, static_cast<int>(letter)));
            e.next = static_cast<unsigned char>(dfa_state(DFA_NORMAL, octave));
        } else {
            emit(e, natural_note_byte(octave, static_cast<int>(letter)));
            from_normal(e, packed, octave, c);
        }
    } else if (sub == DFA_COMMENT_START) {
        if (!packed || kept_when_packed(c)) {
            emit(e, ';');
            emit(e, c);
            line_end_or(DFA_COPY_LINE);
        } else {
            line_end_or(DFA_SKIP_LINE);
        }
    } else if (sub == DFA_COPY_LINE) {
        emit(e, c);
        line_end_or(DFA_COPY_LINE);
    } else {
        line_end_or(DFA_SKIP_LINE);
    }
    return e;
}

constexpr DfaTable build(bool packed)
{
    DfaTable t{};
    for (unsigned c = 0; c < 256; ++c)
        for (unsigned s = 0; s < DFA_STATES; ++s)
            t.at[c * DFA_STATES + s] = transition(packed, s, static_cast<unsigned char>(c));
    for (unsigned i = 0; i < 256 * DFA_STATES; ++i)
        t.next[i] = t.at[i].next;
    return t;
}

}  // namespace

constexpr DfaTable mdt_dfa_unpacked = build(false);
constexpr DfaTable mdt_dfa_packed = build(true);
static_assert(sizeof mdt_dfa_unpacked + sizeof mdt_dfa_packed <= std::size_t{256} * 1024);

namespace {

// What the repair of a run from a wrong octave relies on: the octave changes
// neither the counts nor the states but for their octave, and a second byte
// is always the input byte, so that only a first byte can differ.
constexpr bool octave_changes_only_first_bytes(const DfaTable& t)
{
    for (unsigned c = 0; c < 256; ++c) {
        for (unsigned s = 0; s < DFA_OCTAVE_DIGIT; ++s) {
            const DfaEntry& e = t.at[c * DFA_STATES + s];
            const DfaEntry& base = t.at[c * DFA_STATES + s / 8 * 8];
            const auto sub_state = [](unsigned next) { return next == DFA_OCTAVE_DIGIT ? next : next / 8; };
            if (e.count != base.count || sub_state(e.next) != sub_state(base.next) || (e.count == 2 && e.bytes[1] != c))
                return false;
        }
    }
    return true;
}
static_assert(octave_changes_only_first_bytes(mdt_dfa_unpacked));
static_assert(octave_changes_only_first_bytes(mdt_dfa_packed));

}  // namespace

unsigned dfa_state_of(const MdtMachine& m)
{
    switch (m.state) {
    case NUMBER: return dfa_state(DFA_NUMBER, m.octave);
    case AFTER_NOTE: return dfa_state(DFA_NOTE_A + m.letter, m.octave);
    case OCTAVE_DIGIT: return DFA_OCTAVE_DIGIT;
    case COMMENT_START: return dfa_state(DFA_COMMENT_START, m.octave);
    case COPY_LINE: return dfa_state(DFA_COPY_LINE, m.octave);
    case SKIP_LINE: return dfa_state(DFA_SKIP_LINE, m.octave);
    default: return dfa_state(DFA_NORMAL, m.octave);
    }
}

void set_dfa_state(MdtMachine& m, unsigned state)
{
    if (state == DFA_OCTAVE_DIGIT) {
        m.state = OCTAVE_DIGIT;
        return;
    }
    m.octave = dfa_octave(state);
    const unsigned sub = state / 8;
    if (sub == DFA_NORMAL) {
        m.state = NORMAL;
    } else if (sub == DFA_NUMBER) {
        m.state = NUMBER;
    } else if (sub < DFA_COMMENT_START) {
        m.state = AFTER_NOTE;
        m.letter = static_cast<unsigned char>(sub - DFA_NOTE_A);
    } else if (sub == DFA_COMMENT_START) {
        m.state = COMMENT_START;
    } else {
        m.state = sub == DFA_COPY_LINE ? COPY_LINE : SKIP_LINE;
    }
}

}  // namespace quv
