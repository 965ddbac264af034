// The plain per-byte translation loops, one get_byte and put_byte at a time.
// They define the output that the fast paths must reproduce byte for byte,
// and tests and fuzzers compare the two.
#include "reference/reference_converters.h"

#include "core/mdc_format.h"

namespace quv {

namespace {

constexpr int DEFAULT_OCTAVE_FIELD = 4;  // octave 5

int ascii_upper(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Copies the rest of a line, its line feed included.
void copy_line(Reader& in, Writer& out)
{
    for (int c = get_byte(in); c != END_OF_INPUT; c = get_byte(in)) {
        put_byte(out, static_cast<unsigned char>(c));
        if (c == '\n')
            return;
    }
}

void skip_line(Reader& in)
{
    for (int c = get_byte(in); c != END_OF_INPUT && c != '\n'; c = get_byte(in)) {
    }
}

// Comment lines whose second byte is one of these survive packing.
bool kept_when_packed(int c) { return c == '"' || c == '#' || c == '%'; }

constexpr int COL_PAST_THIRD = 4;  // col only needs to tell 0, 1, 2, 3 and "later"

}  // namespace

void translate_mdt_to_mdc_reference(Reader& in, Writer& out, bool packed)
{
    int c = END_OF_INPUT;
    if (!packed) {
        // The comment lines that open the score go before the signature.
        while ((c = get_byte(in)) == ';') {
            put_byte(out, ';');
            copy_line(in, out);
        }
    }
    put_bytes(out, mdc_signature);
    if (packed)
        c = get_byte(in);

    int octave = DEFAULT_OCTAVE_FIELD;
    while (c != END_OF_INPUT && !out.failed) {
        if (c == ';') {
            int x = get_byte(in);
            if (x == END_OF_INPUT)
                break;  // an empty comment carries nothing
            if (!packed || kept_when_packed(x)) {
                put_byte(out, ';');
                put_byte(out, static_cast<unsigned char>(x));
                if (x != '\n')
                    copy_line(in, out);
            } else if (x != '\n') {
                skip_line(in);
            }
            c = get_byte(in);
            continue;
        }

        int upper = ascii_upper(c);
        if (upper >= 'A' && upper <= 'G') {
            int letter = upper - 'A';
            int n = get_byte(in);
            if (n == '#' || n == '+') {
                put_byte(out, sharp_note_byte(octave, letter));
                c = get_byte(in);
            } else if (n == '-') {
                put_byte(out, flat_note_byte(octave, letter));
                c = get_byte(in);
            } else {
                put_byte(out, natural_note_byte(octave, letter));
                c = n;
            }
            continue;
        }

        switch (upper) {
        case CTRL_Z: c = get_byte(in); break;
        case '*':
        case '+':
        case 'L':
        case 'T':
            put_byte(out, static_cast<unsigned char>(c));
            while (is_digit(c = get_byte(in)))
                put_byte(out, static_cast<unsigned char>(c));
            break;
        case 'O': {
            // Whatever follows is the octave digit, taken modulo 8.
            int d = get_byte(in);
            if (d == END_OF_INPUT)
                return;
            octave = (d - '1') & 7;
            c = get_byte(in);
            break;
        }
        case 'R':
            put_byte(out, static_cast<unsigned char>(c));
            c = get_byte(in);
            break;
        default:
            if (!packed)
                put_byte(out, static_cast<unsigned char>(c));
            c = get_byte(in);
            break;
        }
    }
}

void translate_mdc_to_mdt_reference(Reader& in, Writer& out, bool /*packed*/)
{
    // col: 0 outside a comment line, 1 once its ';' is held back, then the
    // position of the byte in hand within the line.
    int col = 0;
    bool suppress = false;    // the comment line is so far a signature line
    char octave_digit = '0';  // no note byte gives '0': the first note gets one

    for (int c = get_byte(in); c != END_OF_INPUT && !out.failed; c = get_byte(in)) {
        if (col == 0) {
            if (c == ';') {
                col = 1;
            } else if ((c & NOTE_BIT) && semitone_of(static_cast<unsigned char>(c)) < 12) {
                auto note = static_cast<unsigned char>(c);
                char digit = static_cast<char>('1' + octave_field_of(note));
                if (digit != octave_digit) {
                    put_byte(out, 'O');
                    put_byte(out, static_cast<unsigned char>(digit));
                    octave_digit = digit;
                }
                put_bytes(out, note_names[semitone_of(note)]);
            } else {
                // Text, and high bytes that no note makes: kept as they are.
                put_byte(out, static_cast<unsigned char>(c));
            }
            continue;
        }

        if (col < COL_PAST_THIRD)
            ++col;
        if (col == 2) {
            if (c == '#') {
                suppress = true;
                continue;
            }
            if (c == CTRL_Z) {
                suppress = true;
                col = 3;
                continue;
            }
            put_byte(out, ';');
        }
        if (col == 3 && suppress && c != '@') {
            // A ";#" comment that is no signature line: write what was held back.
            suppress = false;
            put_bytes(out, ";#");
        }
        if (c == '\n') {
            col = 0;
            if (suppress) {
                suppress = false;
                continue;
            }
        }
        if (!suppress)
            put_byte(out, static_cast<unsigned char>(c));
    }
}

}  // namespace quv
