#include "convert/mdc_to_mdt.h"

#include "convert/conversion_frame.h"
#include "convert/mdc_format.h"

namespace quv {

namespace {

constexpr int CTRL_Z = 0x1A;
constexpr int COL_PAST_THIRD = 4;  // col only needs to tell 0, 1, 2, 3 and "later"

}  // namespace

void translate_mdc_to_mdt(Reader& in, Writer& out, bool /*packed*/)
{
    // col: 0 outside a comment line, 1 once its ';' is held back, then the
    // position of the byte in hand within the line.
    int col = 0;
    bool suppress = false;  // the comment line is so far a signature line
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

Status mdc_to_mdt(const std::string& in_name, const std::string& out_name, bool overwrite)
{
    static constexpr Direction direction{"(MDC) -> ", "(MDT)", translate_mdc_to_mdt};
    return convert_file(in_name, out_name, overwrite, false, direction);
}

}  // namespace quv
