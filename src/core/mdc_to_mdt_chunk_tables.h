// The constant tables of the MDC to MDT chunk kernels, built at compile
// time. Internal to the converter; no intrinsics here.
//
// Without a byte compress (SSE4, AVX2, NEON) every input byte gets four
// output slots, laid out so that the slots it uses come first ('O', digit,
// letter, '+' after an octave change; letter and '+' for a note; the byte
// itself for text), and each group of four bytes (a quad, 16 slots) is
// packed by one byte shuffle.
#pragma once

#include <cstddef>

#include "core/mdc_format.h"

namespace quv {

// A quad's shape: bits 2j and 2j + 1 hold byte j's slot count minus one,
// that is bit 2j for a '+' and bit 2j + 1 for an octave change.
struct MdcQuadTables {
    // Shuffle control that packs the used slots of a quad to the front; the
    // unused tail reads slot 0 (written, then overwritten by what follows).
    unsigned char pack[256][16];
    // Bytes the quad writes, a word each, so that x86-64 adds it to the
    // output pointer straight from memory (a byte took a load and an add);
    // there the kernels read it at twice the shape scaled by 4, as they
    // read the control at twice the shape scaled by 8.
    std::size_t length[256];
    constexpr MdcQuadTables() : pack(), length()
    {
        for (int shape = 0; shape < 256; ++shape) {
            int n = 0;
            for (int j = 0; j < 4; ++j) {
                int used = (shape >> (2 * j) & 3) + 1;
                for (int s = 0; s < used; ++s)
                    pack[shape][n++] = static_cast<unsigned char>(4 * j + s);
            }
            length[shape] = static_cast<std::size_t>(n);
        }
    }
};
inline constexpr MdcQuadTables mdc_quad_tables;

// 16-entry lookups for the byte shuffles, by a note byte's low nibble. The
// kernels index them by the byte with bit 7 flipped, so that text (bit 7
// clear) reads 0, as do the high bytes with no semitone (entries 12-15).
// position and shape_shift repeat every 16 lanes; lane_index serves
// vectors of up to 64.
struct MdcNibbleTables {
    unsigned char letter[16];  // the note letter
    unsigned char sharp[16];   // 0x80 when the name ends in '+'
    // Lane j's tag in the octave scan: (j + 1) << 4, so that under an
    // unsigned max the latest note wins over earlier ones and over the code
    // carried in (tag 0). Lane 15's tag is shifted out and never used.
    unsigned char position[16];
    // Byte j of a quad's slot count minus one goes to bits 2j and 2j + 1.
    unsigned char shape_shift[16];
    unsigned char lane_index[64];
    constexpr MdcNibbleTables() : letter(), sharp(), position(), shape_shift(), lane_index()
    {
        for (int i = 0; i < 12; ++i) {
            letter[i] = static_cast<unsigned char>(note_names[i][0]);
            sharp[i] = static_cast<unsigned char>(note_names[i].size() == 2 ? 0x80 : 0);
        }
        for (int j = 0; j < 16; ++j) {
            position[j] = static_cast<unsigned char>(j < 15 ? (j + 1) << 4 : 0);
            shape_shift[j] = static_cast<unsigned char>(2 * (j % 4));
        }
        for (int j = 0; j < 64; ++j)
            lane_index[j] = static_cast<unsigned char>(j);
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

// With a byte compress and 64-lane permutes (AVX-512) a chunk is 64 input
// bytes in byte lanes, each byte's output up to four slots: 'O' or the byte
// itself, the octave digit, the note letter and '+'. The tables are indexed
// by the low six bits of a byte (what vpermb looks at), so their contents
// repeat every 16 entries.
struct MdcSlotTables {
    // For a note byte's low nibble: 0 when it is no semitone, else the slots
    // it uses without an octave change: 4 (the letter) plus 8 for '+'.
    unsigned char note_slots[64];
    unsigned char letter[64];
    // Indexed by the byte shifted right by four: the octave digit.
    unsigned char digit[64];
    // Lane j takes lane j - 1; lane 0 takes the first byte of the second
    // operand (the digit carried in).
    unsigned char one_back[64];
    // Lane x of a plane moved so that the byte interleaving, which works
    // within 16-byte lanes, leaves input lanes 16m to 16m + 15 in output
    // vector m: the 2-bit fields at bits 2 and 4 swap.
    unsigned char interleave_order[64];
    // For output vector m, slot s of lane j reads lane 16m + j of the slot
    // plane; slot_bit marks slot s.
    unsigned char slot_source[4][64];
    unsigned char slot_bit[64];
    constexpr MdcSlotTables()
        : note_slots(), letter(), digit(), one_back(), interleave_order(), slot_source(), slot_bit()
    {
        for (int i = 0; i < 64; ++i) {
            int s = i & 15;
            if (s < 12) {
                note_slots[i] = static_cast<unsigned char>(note_names[s].size() == 2 ? 12 : 4);
                letter[i] = static_cast<unsigned char>(note_names[s][0]);
            }
            digit[i] = static_cast<unsigned char>('1' + (i & 7));
            one_back[i] = static_cast<unsigned char>(i == 0 ? 64 : i - 1);
            interleave_order[i] = static_cast<unsigned char>((i & 3) | (i >> 4 & 3) << 2 | (i >> 2 & 3) << 4);
            for (int m = 0; m < 4; ++m)
                slot_source[m][i] = static_cast<unsigned char>(16 * m + i / 4);
            slot_bit[i] = static_cast<unsigned char>(1 << (i & 3));
        }
    }
};
inline constexpr MdcSlotTables mdc_slot_tables;

}  // namespace quv
