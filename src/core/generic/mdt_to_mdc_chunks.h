// The MDT to MDC chunk kernel, written once for every SIMD level: a 64-byte
// chunk of note lines at a time, as 64 / LANES vectors. Byte classes become
// 64-bit masks, combined by plan_mdt_chunk; each lane's octave comes from a
// running maximum of tagged octave digits; note bytes from two 16-entry
// table lookups; the kept bytes are packed by the level's put_kept.
//
// No include guard: a level's kernels.cpp includes it once, inside its
// target region, after its primitives and with QUV_LEVEL naming their
// namespace. The level provides LANES, Vec, Mask and load, splat, zero,
// table16, add, sub, bit_and, bit_or, max_u8, shift_up, times16, lookup16,
// equal, at_most, either, both, select, only, nibble_lookup16, chunk_bits,
// within, sharp_sign, octave_carry, put_kept, put_last_kept, LAST_KEPT_MIN,
// OCTAVE_FIELDS_BY_SHUFFLE and either digit_lanes and settle_fields or
// octave_fields_by_shuffle, PACKED_CLASSES_BY_NIBBLES and, where it is set,
// packed_class_bits.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/exact_copy.h"
#include "core/mdt_to_mdc_chunk_plan.h"
#include "core/mdt_to_mdc_machine.h"
#include "core/mdt_to_mdc_chunk_tables.h"

namespace quv::QUV_LEVEL {

inline constexpr std::size_t VECTORS = MDT_CHUNK / LANES;
// A vector's kept bytes are stored by one vector's width at most.
static_assert(LANES <= PLAIN_STORE_REACH);

// The bits of vector v's lanes in a chunk-wide mask.
inline std::uint64_t lanes_of(std::uint64_t chunk_mask, std::size_t v)
{
    if constexpr (LANES == 64)
        return chunk_mask;
    else
        return (chunk_mask >> (LANES * v)) & ((std::uint64_t{1} << LANES) - 1);
}

// The octave field in force at each lane: each octave digit's lane carries
// its tag | field, the field carried in takes part untagged, and a running
// unsigned maximum within each 16 lanes takes the latest forward; the level
// settles what crosses 16-lane groups and what moves on as the carry. A
// level with OCTAVE_FIELDS_BY_SHUFFLE finds the fields its own way, from
// the digits' bits. `before` is the lower case of the vector before.
template <class V>
inline V octave_fields(V b, V lower, V& before, std::uint64_t digits, V& carry)
{
    if constexpr (OCTAVE_FIELDS_BY_SHUFFLE) {
        return octave_fields_by_shuffle(b, digits, carry);
    } else {
        const auto is_digit = digit_lanes(lower, before, digits);
        before = lower;
        const V field = bit_and(sub(b, splat('1')), splat(7));
        V latest = max_u8(only(is_digit, bit_or(field, table16(octave_scan_tags.lane))), carry);
        latest = max_u8(latest, shift_up<1>(latest));
        latest = max_u8(latest, shift_up<2>(latest));
        latest = max_u8(latest, shift_up<4>(latest));
        latest = max_u8(latest, shift_up<8>(latest));
        return settle_fields(latest, carry);
    }
}

// Each byte, or its note byte where `note` (a note letter) and followed by
// sharp_next or flat_next. The lookups read the letter's low nibble, which
// `letters` holds where a note is: the lower case bytes, or the bytes.
inline Vec values(Vec b, Vec letters, Mask note, Mask sharp_next, Mask flat_next, Vec fields)
{
    Vec notes = nibble_lookup16(table16(note_low_bytes.natural_sharp), bit_or(letters, only(sharp_next, splat(8))));
    notes = select(flat_next, nibble_lookup16(table16(note_low_bytes.flat), letters), notes);
    notes = add(notes, times16(fields));
    // Setting bit 7 leaves the octave modulo 8; a field with 8 added (see
    // octave_fields_by_shuffle) only flips bit 7 of the sum first.
    notes = bit_or(notes, splat(0x80));
    return select(note, notes, b);
}

// A chunk's bytes and what the note bytes need of them.
struct ChunkLanes {
    Vec b[VECTORS];
    Vec lower[VECTORS];
    Mask sharp_next[VECTORS];
    Mask flat_next[VECTORS];
    Mask note[VECTORS];  // from classify_by_nibbles: the note letters
};

// Vector v's bytes in the output's form, before the kept ones are packed.
// Inlined by force: a call that returns a wide vector is outside the
// Windows x64 calling convention's baseline (g++ stops at -Wpsabi).
template <bool Packed>
[[gnu::always_inline]] inline Vec chunk_values(const ChunkLanes& c, const unsigned char* p, std::size_t v, int octave,
    std::uint64_t octave_set, Vec& before, Vec& carry)
{
    Vec fields = splat(static_cast<unsigned char>(octave));
    // The byte after an 'O' is its digit; lane 0 never is one.
    if (octave_set != 0)
        fields = octave_fields(c.b[v], c.lower[v], before, lanes_of(octave_set, v), carry);
    if constexpr (Packed && PACKED_CLASSES_BY_NIBBLES) {
        const Vec next = load(p + 1 + LANES * v);
        return values(c.b[v], c.b[v], c.note[v], sharp_sign(next), equal(next, '-'), fields);
    } else {
        return values(c.b[v], c.lower[v], within(c.lower[v], 'a', 7), c.sharp_next[v], c.flat_next[v], fields);
    }
}

// Packed, at a level with PACKED_CLASSES_BY_NIBBLES: the classes from its
// packed_class_bits, the accidentals a lane early in the 64-bit masks.
template <class V>
inline MdtLaneMasks classify_by_nibbles(const unsigned char* p, V (&bytes)[VECTORS], Mask (&notes)[VECTORS])
{
    Mask stop[VECTORS];
    std::uint64_t rest = 0, note = 0, accidental = 0;
    MdtLaneMasks m;
    for (std::size_t v = 0; v < VECTORS; ++v) {
        const V b = bytes[v] = load(p + LANES * v);
        const auto k = packed_class_bits(b, notes[v]);
        const auto at = LANES * v;
        m.numeric |= k.numeric << at;
        rest |= k.rest << at;
        note |= k.note << at;
        m.octave |= k.octave << at;
        m.digit |= k.digit << at;
        accidental |= k.accidental << at;
        stop[v] = equal(b, ';');
    }
    m.stop = chunk_bits(stop);
    m.letter = note | rest;
    m.sharp_or_flat = note & (accidental >> 1 | accidental_after.of[p[MDT_CHUNK]]);
    return m;
}

template <bool Packed>
inline MdtLaneMasks classify(const unsigned char* p, ChunkLanes& c)
{
    if constexpr (Packed && PACKED_CLASSES_BY_NIBBLES)
        return classify_by_nibbles(p, c.b, c.note);
    Mask octave[VECTORS], stop[VECTORS], sharp_or_flat[VECTORS];
    Mask letter[VECTORS], digit[VECTORS], numeric[VECTORS];
    for (std::size_t v = 0; v < VECTORS; ++v) {
        const Vec b = c.b[v] = load(p + LANES * v);
        const Vec lower = c.lower[v] = bit_or(b, splat(0x20));
        octave[v] = equal(lower, 'o');
        const Mask note = within(lower, 'a', 7);
        // An accidental is known by the lane before it, which is what a note
        // letter needs; the next loads serve the note bytes too.
        const Vec next = load(p + 1 + LANES * v);
        c.sharp_next[v] = sharp_sign(next);
        c.flat_next[v] = equal(next, '-');
        sharp_or_flat[v] = both(note, either(c.sharp_next[v], c.flat_next[v]));
        if constexpr (!Packed) {
            stop[v] = either(equal(b, ';'), equal(b, CTRL_Z));
        } else {
            stop[v] = equal(b, ';');
            letter[v] = either(note, equal(lower, 'r'));
            digit[v] = within(b, '0', 10);
            // '*' and '+' differ in bit 0 alone.
            numeric[v] = either(equal(bit_or(b, splat(1)), '+'), either(equal(lower, 'l'), equal(lower, 't')));
        }
    }
    MdtLaneMasks k;
    k.octave = chunk_bits(octave);
    k.stop = chunk_bits(stop);
    k.sharp_or_flat = chunk_bits(sharp_or_flat);
    if constexpr (Packed) {
        k.letter = chunk_bits(letter);
        k.digit = chunk_bits(digit);
        k.numeric = chunk_bits(numeric);
    }
    return k;
}

// Translates whole chunks while the state is NORMAL (or NUMBER when
// packing), the block holds the chunk and its look-ahead byte, and the
// writer has room for 64 bytes; comment lines that end in the block go
// whole between chunks. Stops before a chunk that needs the per-byte step;
// returns false when it could not take one chunk. For an exact writer a
// chunk stores nothing past the bytes it keeps: its last vector goes by
// put_last_kept, or, keeping too few for it, the whole chunk through bytes
// of the loop's own.
template <bool Packed, bool Exact>
bool mdt_chunks_of(MdtMachine& m, Reader& in, Writer& out)
{
    const unsigned char* const start = in.block.data() + in.pos;
    const unsigned char* const end = in.block.data() + in.end;
    unsigned char* o = write_cursor(out);
    unsigned char* const o_end = out.block.data() + out.block.size();
    if (end - start <= static_cast<long>(MDT_CHUNK) || o_end - o < static_cast<long>(MDT_CHUNK))
        return false;
    // The last places where a chunk and its look-ahead byte can be read,
    // and where its output fits.
    const unsigned char* const p_last = end - (MDT_CHUNK + 1);
    const unsigned char* const o_last = o_end - MDT_CHUNK;
    const unsigned char* p = start;
    int octave = m.octave;
    bool number = m.state == NUMBER;

    while (p <= p_last && o <= o_last) {
        if (*p == ';') {
            if (!take_comment_line(p, end, o, o_end, Packed))
                break;
            number = false;
            continue;
        }
        ChunkLanes c;
        const MdtLaneMasks k = classify<Packed>(p, c);
        const MdtChunkPlan plan = plan_mdt_chunk<Packed>(k, number);
        if (plan.needs_step)
            break;

        Vec carry = octave_carry(octave);
        Vec before = zero();
        if constexpr (!Exact) {
            // chunk_values written out: through the call g++ 12 spends 1 %
            // more instructions on the program's loop.
            for (std::size_t v = 0; v < VECTORS; ++v) {
                Vec fields = splat(static_cast<unsigned char>(octave));
                // The byte after an 'O' is its digit; lane 0 never is one.
                if (plan.octave_set != 0)
                    fields = octave_fields(c.b[v], c.lower[v], before, lanes_of(plan.octave_set, v), carry);
                Vec bytes;
                if constexpr (Packed && PACKED_CLASSES_BY_NIBBLES) {
                    const Vec next = load(p + 1 + LANES * v);
                    bytes = values(c.b[v], c.b[v], c.note[v], sharp_sign(next), equal(next, '-'), fields);
                } else {
                    bytes =
                        values(c.b[v], c.lower[v], within(c.lower[v], 'a', 7), c.sharp_next[v], c.flat_next[v], fields);
                }
                o = put_kept(o, bytes, lanes_of(plan.keep, v));
            }
        } else if (std::popcount(plan.keep >> (MDT_CHUNK - 16)) >= LAST_KEPT_MIN) {
            for (std::size_t v = 0; v + 1 < VECTORS; ++v)
                o = put_kept(o, chunk_values<Packed>(c, p, v, octave, plan.octave_set, before, carry),
                    lanes_of(plan.keep, v));
            const Vec last = chunk_values<Packed>(c, p, VECTORS - 1, octave, plan.octave_set, before, carry);
            o = put_last_kept(o, last, lanes_of(plan.keep, VECTORS - 1));
        } else {
            unsigned char bytes[MDT_CHUNK + LANES];
            unsigned char* b = bytes;
            for (std::size_t v = 0; v < VECTORS; ++v)
                b = put_kept(b, chunk_values<Packed>(c, p, v, octave, plan.octave_set, before, carry),
                    lanes_of(plan.keep, v));
            copy_exactly(o, bytes, static_cast<std::size_t>(b - bytes));
            o += b - bytes;
        }
        p += advance_mdt_chunk(k, plan, p, octave, number);
    }

    in.pos = static_cast<std::size_t>(p - in.block.data());
    out.len = static_cast<std::size_t>(o - out.block.data());
    m.octave = octave;
    m.state = number ? NUMBER : NORMAL;
    // Every chunk taken moves the input, at least past a Ctrl-Z.
    return p != start;
}

bool mdt_chunks(MdtMachine& m, Reader& in, Writer& out)
{
    if (out.exact)
        return m.packed ? mdt_chunks_of<true, true>(m, in, out) : mdt_chunks_of<false, true>(m, in, out);
    return m.packed ? mdt_chunks_of<true, false>(m, in, out) : mdt_chunks_of<false, false>(m, in, out);
}

}  // namespace quv::QUV_LEVEL
