// The constant tables of the MDT to MDC chunk kernels, built at compile
// time. Internal to the converter; no intrinsics here.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/mdc_format.h"

namespace quv {

// Byte indexes for packing 8 bytes by a mask: entry m lists the positions of
// m's set bits, lowest first, in its low bytes; `upper` adds 8 to each, for
// the upper 8 bytes of a 16-byte vector, so that a kernel loads both halves
// of a shuffle control straight into a vector.
struct CompressIndexes {
    std::uint64_t of[256];
    std::uint64_t upper[256];
    constexpr CompressIndexes() : of(), upper()
    {
        for (unsigned m = 0; m < 256; ++m) {
            unsigned n = 0;
            for (unsigned i = 0; i < 8; ++i)
                if ((m >> i) & 1)
                    of[m] |= std::uint64_t{i} << (8 * n++);
            upper[m] = of[m] + 0x0808080808080808ULL;
        }
    }
};
inline constexpr CompressIndexes compress_indexes;

// For 16 lanes packed by compress_indexes (the low half's nl kept bytes from
// byte 0, the high half's nh from byte 8), nl + nh >= 8: the order of the
// last 8 kept bytes, to be stored ending at the last one. Indexed by
// nl * 9 + nh.
struct TailIndexes {
    std::uint64_t of[81];
    constexpr TailIndexes() : of()
    {
        for (unsigned nl = 0; nl <= 8; ++nl)
            for (unsigned nh = 8 - nl; nh <= 8; ++nh)
                for (unsigned j = 0; j < 8; ++j) {
                    const unsigned q = nl + nh - 8 + j;
                    of[nl * 9 + nh] |= std::uint64_t{q < nl ? q : 8 + q - nl} << (8 * j);
                }
    }
};
inline constexpr TailIndexes tail_indexes;

// For each 8-bit mask m, byte j of `of[m]` is the highest set bit of m at
// or below j, or 0x80 where there is none; `upper` adds 8 to the set bits'
// (for the upper 8 lanes of a 16-lane vector). A level that finds each
// lane's latest octave digit by a byte shuffle loads its controls here;
// `spread_lower` gives lanes 0-7 their own and lanes 8-15 lane 7.
struct LatestSetLanes {
    std::uint64_t of[256];
    std::uint64_t upper[256];
    unsigned char spread_lower[16];
    constexpr LatestSetLanes() : of(), upper(), spread_lower()
    {
        for (unsigned j = 0; j < 16; ++j)
            spread_lower[j] = static_cast<unsigned char>(j < 8 ? j : 7);
        for (unsigned m = 0; m < 256; ++m) {
            unsigned latest = 0x80;
            for (unsigned j = 0; j < 8; ++j) {
                if ((m >> j) & 1)
                    latest = j;
                of[m] |= std::uint64_t{latest} << (8 * j);
                upper[m] |= std::uint64_t{latest == 0x80 ? 0x80 : latest + 8} << (8 * j);
            }
        }
    }
};
inline constexpr LatestSetLanes latest_set_lanes;

// Note bytes for octave field 0 without the note bit, indexed by the
// letter's low nibble (1 for 'A' or 'a' to 7 for 'G' or 'g'): natural there,
// sharp 8 further, and in the flat table, with the octave shift of B sharp and C flat already in
// the field. Adding the octave field times 16 and setting the note bit,
// modulo 8 octaves, gives the note byte.
struct NoteLowBytes {
    unsigned char natural_sharp[16];
    unsigned char flat[16];
    constexpr NoteLowBytes() : natural_sharp(), flat()
    {
        for (int l = 0; l < 7; ++l) {
            natural_sharp[1 + l] = natural_note_byte(0, l) & 0x7F;
            natural_sharp[9 + l] = sharp_note_byte(0, l) & 0x7F;
            flat[1 + l] = flat_note_byte(0, l) & 0x7F;
        }
    }
};
inline constexpr NoteLowBytes note_low_bytes;

// Packed MDT's byte classes by the two nibbles: a byte is in class bit k
// when both its low nibble's and its high nibble's entries have bit k set,
// so each class is one block of low by high nibbles. Bytes from 0x80 on,
// whose low lookup gives 0 under a shuffle, are in none. The three classes
// that start a number are the highest bits, so that "at least T" stands for
// their union.
struct PackedNibbleClasses {
    static constexpr unsigned char STAR_PLUS = 0x80;  // '*', '+'
    static constexpr unsigned char L = 0x40;          // 'L', 'l'
    static constexpr unsigned char T = 0x20;          // 'T', 't'
    static constexpr unsigned char R = 0x10;          // 'R', 'r'
    static constexpr unsigned char NOTE = 0x08;       // 'A' to 'G', 'a' to 'g'
    static constexpr unsigned char OCTAVE = 0x04;     // 'O', 'o'
    static constexpr unsigned char DIGIT = 0x02;
    static constexpr unsigned char ACCIDENTAL = 0x01;  // '#', '+', '-'
    unsigned char low[16];
    unsigned char high[16];
    constexpr PackedNibbleClasses() : low(), high()
    {
        const auto in = [this](unsigned char bit, unsigned first_low, unsigned last_low, unsigned high_a,
                            unsigned high_b) {
            for (unsigned n = first_low; n <= last_low; ++n)
                low[n] |= bit;
            high[high_a] |= bit;
            high[high_b] |= bit;
        };
        in(STAR_PLUS, 0xA, 0xB, 2, 2);
        in(L, 0xC, 0xC, 4, 6);
        in(T, 4, 4, 5, 7);
        in(R, 2, 2, 5, 7);
        in(NOTE, 1, 7, 4, 6);
        in(OCTAVE, 0xF, 0xF, 4, 6);
        in(DIGIT, 0, 9, 3, 3);
        in(ACCIDENTAL, 3, 3, 2, 2);
        in(ACCIDENTAL, 0xB, 0xB, 2, 2);
        in(ACCIDENTAL, 0xD, 0xD, 2, 2);
    }
};
inline constexpr PackedNibbleClasses packed_nibble_classes;

// By byte: bit 63 set for '#', '+' and '-', the accidentals, so that the
// byte after a chunk is an accidental of its last lane by one load.
struct AccidentalAfter {
    std::uint64_t of[256];
    constexpr AccidentalAfter() : of()
    {
        for (const char c : {'#', '+', '-'})
            of[static_cast<unsigned char>(c)] = std::uint64_t{1} << 63;
    }
};
inline constexpr AccidentalAfter accidental_after;

// Tags for the octave scan, which finds each lane's octave as the running
// unsigned maximum of its octave digits: lane j of every 16 marks its digit
// 0x80 | j << 3 (the field in the low three bits); 16-lane group k passes
// its last field on as (k + 1) << 3 | field.
struct OctaveScanTags {
    unsigned char lane[16];
    unsigned char group[64];
    constexpr OctaveScanTags() : lane(), group()
    {
        for (int j = 0; j < 16; ++j)
            lane[j] = static_cast<unsigned char>(0x80 | j << 3);
        for (int j = 0; j < 64; ++j)
            group[j] = static_cast<unsigned char>((j / 16 + 1) << 3);
    }
};
inline constexpr OctaveScanTags octave_scan_tags;

}  // namespace quv
