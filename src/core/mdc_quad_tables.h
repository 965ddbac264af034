// Tables shared by the 128-bit MDC to MDT kernels (SSE4, AVX2, NEON), which
// have no byte compress: every input byte gets four output slots, laid out
// so that the slots it uses come first ('O', digit, letter, '+' after an
// octave change; letter and '+' for a note; the byte itself for text), and
// each group of four bytes (a quad, 16 slots) is packed by one byte shuffle.
// Internal to the converter; no intrinsics here.
#pragma once

#include "core/mdc_format.h"

namespace quv {

// A quad's shape: bits 2j and 2j + 1 hold byte j's slot count minus one,
// that is bit 2j for a '+' and bit 2j + 1 for an octave change.
struct MdcQuadTables {
    // Shuffle control that packs the used slots of a quad to the front; the
    // unused tail reads slot 0 (written, then overwritten by what follows).
    unsigned char pack[256][16];
    unsigned char length[256];  // bytes the quad writes
    constexpr MdcQuadTables() : pack(), length()
    {
        for (int shape = 0; shape < 256; ++shape) {
            int n = 0;
            for (int j = 0; j < 4; ++j) {
                int used = (shape >> (2 * j) & 3) + 1;
                for (int s = 0; s < used; ++s)
                    pack[shape][n++] = static_cast<unsigned char>(4 * j + s);
            }
            length[shape] = static_cast<unsigned char>(n);
        }
    }
};
inline constexpr MdcQuadTables mdc_quad_tables;

// 16-entry lookups for the byte shuffles, by a note byte's low nibble. The
// kernels index them by the byte with bit 7 flipped, so that text (bit 7
// clear) reads 0, as do the high bytes with no semitone (entries 12-15).
struct MdcNibbleTables {
    unsigned char letter[16];  // the note letter
    unsigned char sharp[16];   // 0x80 when the name ends in '+'
    constexpr MdcNibbleTables() : letter(), sharp()
    {
        for (int i = 0; i < 12; ++i) {
            letter[i] = static_cast<unsigned char>(note_names[i][0]);
            sharp[i] = static_cast<unsigned char>(note_names[i].size() == 2 ? 0x80 : 0);
        }
    }
};
inline constexpr MdcNibbleTables mdc_nibble_tables;

// A note's octave code is its high nibble, 8 | octave field: never 0, so 0
// stands for "no octave written yet".
// The octave digit an octave code stands for; '0' for none yet.
inline constexpr unsigned char digit_of_octave_code(unsigned code)
{
    return static_cast<unsigned char>(code == 0 ? '0' : '1' + (code & 7));
}
inline constexpr unsigned char octave_code_of_digit(unsigned char digit)
{
    return static_cast<unsigned char>(digit == '0' ? 0 : 8 | ((digit - '1') & 7));
}

}  // namespace quv
