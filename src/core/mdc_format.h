// The MDC file format: the signature, the note byte and the note tables.
#pragma once

#include <string_view>

namespace quv {

// Follows the preamble in every MDC file: ';' Ctrl-Z CR LF ";#@QVCMDT01>" CR LF.
inline constexpr std::string_view mdc_signature{";\x1a\r\n;#@QVCMDT01>\r\n", 18};

// Semitones 0 (C) to 11 (B), indexed by upper-case note letter - 'A'.
inline constexpr unsigned char natural_semitone[7] = {9, 11, 0, 2, 4, 5, 7};
inline constexpr unsigned char sharp_semitone[7] = {10, 0, 1, 3, 5, 6, 8};
inline constexpr unsigned char flat_semitone[7] = {8, 10, 11, 1, 3, 4, 6};

// Note names by semitone; raised notes are always spelled with '+'.
inline constexpr std::string_view note_names[12] = {"C", "C+", "D", "D+", "E", "F", "F+", "G", "G+", "A", "A+", "B"};

inline constexpr unsigned char NOTE_BIT = 0x80;

// Ctrl-Z: dropped from MDT text; after a comment's ';' it marks a signature line.
inline constexpr unsigned char CTRL_Z = 0x1A;

// The comment lines that packing keeps, by their second byte.
inline constexpr bool kept_when_packed(unsigned char kind) { return kind == '"' || kind == '#' || kind == '%'; }

// octave_field 0-7 stands for octaves 1-8.
inline constexpr unsigned char note_byte(int octave_field, int semitone)
{
    return static_cast<unsigned char>(NOTE_BIT | ((octave_field & 7) << 4) | semitone);
}

// A note letter (letter - 'A', 0-6) with its accidental. B sharp is the
// next octave's C and C flat the previous octave's B.
inline constexpr unsigned char natural_note_byte(int octave_field, int letter)
{
    return note_byte(octave_field, natural_semitone[letter]);
}
inline constexpr unsigned char sharp_note_byte(int octave_field, int letter)
{
    return note_byte(octave_field + (letter == 'B' - 'A' ? 1 : 0), sharp_semitone[letter]);
}
inline constexpr unsigned char flat_note_byte(int octave_field, int letter)
{
    return note_byte(octave_field - (letter == 'C' - 'A' ? 1 : 0), flat_semitone[letter]);
}

inline constexpr int octave_field_of(unsigned char note) { return (note >> 4) & 7; }
inline constexpr int semitone_of(unsigned char note) { return note & 0x0F; }

}  // namespace quv
