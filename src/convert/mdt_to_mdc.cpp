#include "convert/mdt_to_mdc.h"

#include "convert/conversion_frame.h"
#include "convert/mdc_format.h"

namespace quv {

namespace {

constexpr int DEFAULT_OCTAVE_FIELD = 4;  // octave 5
constexpr int CTRL_Z = 0x1A;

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

}  // namespace

void translate_mdt_to_mdc(Reader& in, Writer& out, bool packed)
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
                int shift = upper == 'B' ? 1 : 0;  // B sharp is the next octave's C
                put_byte(out, note_byte(octave + shift, sharp_semitone[letter]));
                c = get_byte(in);
            } else if (n == '-') {
                int shift = upper == 'C' ? -1 : 0;  // C flat is the previous octave's B
                put_byte(out, note_byte(octave + shift, flat_semitone[letter]));
                c = get_byte(in);
            } else {
                put_byte(out, note_byte(octave, natural_semitone[letter]));
                c = n;
            }
            continue;
        }

        switch (upper) {
        case CTRL_Z:
            c = get_byte(in);
            break;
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

Status mdt_to_mdc(const std::string& in_name, const std::string& out_name, bool overwrite,
                  bool packed)
{
    static constexpr Direction direction{"(MDT) -> ", "(MDC)", translate_mdt_to_mdc};
    return convert_file(in_name, out_name, overwrite, packed, direction);
}

}  // namespace quv
