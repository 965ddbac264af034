// The MDT to MDC chunk kernel for x86-64-v2 (SSSE3, SSE4.1, SSE4.2, POPCNT):
// a 64-byte chunk of note lines at a time as four 16-byte vectors. Byte
// classes become 64-bit masks by pmovmskb and are combined by
// plan_mdt_chunk; the kept bytes are packed 8 at a time by pshufb with a
// table of byte indexes.
#include <immintrin.h>

#include <cstdint>

#include "core/mdt_to_mdc_chunk.h"
#include "core/mdt_to_mdc_machine.h"

#define QUV_SSE4 __attribute__((target("ssse3,sse4.1,sse4.2,popcnt")))

namespace quv {

namespace {

QUV_SSE4 __m128i splat(char c) { return _mm_set1_epi8(c); }

QUV_SSE4 __m128i equal(__m128i v, char c) { return _mm_cmpeq_epi8(v, splat(c)); }

QUV_SSE4 std::uint64_t bits(__m128i lanes, std::size_t vector)
{
    return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(lanes))} << (16 * vector);
}

// 0x80 | lane << 3: marks an octave digit with its lane for the scan below.
QUV_SSE4 __m128i lane_tags()
{
    return _mm_setr_epi8(static_cast<char>(0x80), static_cast<char>(0x88), static_cast<char>(0x90),
                         static_cast<char>(0x98), static_cast<char>(0xA0), static_cast<char>(0xA8),
                         static_cast<char>(0xB0), static_cast<char>(0xB8), static_cast<char>(0xC0),
                         static_cast<char>(0xC8), static_cast<char>(0xD0), static_cast<char>(0xD8),
                         static_cast<char>(0xE0), static_cast<char>(0xE8), static_cast<char>(0xF0),
                         static_cast<char>(0xF8));
}

// The octave field in force at each lane: each octave digit's lane carries
// tag | field, the field carried in sits untagged in lane 0, and a running
// unsigned maximum takes the latest of them forward. The last lane's field
// moves on, in lane 0, as the next carry.
QUV_SSE4 __m128i octave_fields(__m128i b, __m128i is_digit, __m128i& carry)
{
    __m128i field = _mm_and_si128(_mm_sub_epi8(b, splat('1')), splat(7));
    __m128i latest = _mm_max_epu8(_mm_and_si128(is_digit, _mm_or_si128(field, lane_tags())), carry);
    latest = _mm_max_epu8(latest, _mm_slli_si128(latest, 1));
    latest = _mm_max_epu8(latest, _mm_slli_si128(latest, 2));
    latest = _mm_max_epu8(latest, _mm_slli_si128(latest, 4));
    latest = _mm_max_epu8(latest, _mm_slli_si128(latest, 8));
    const __m128i fields = _mm_and_si128(latest, splat(7));
    carry = _mm_srli_si128(fields, 15);
    return fields;
}

// Each byte, or its note byte where it is a note letter followed by
// sharp_next or flat_next (lane masks).
QUV_SSE4 __m128i values(__m128i b, __m128i lower, __m128i sharp_next, __m128i flat_next, __m128i fields)
{
    const __m128i natural_sharp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(note_low_bytes.natural_sharp));
    const __m128i flat = _mm_loadu_si128(reinterpret_cast<const __m128i*>(note_low_bytes.flat));
    const __m128i index = _mm_sub_epi8(lower, splat('a'));
    __m128i notes = _mm_shuffle_epi8(natural_sharp, _mm_or_si128(index, _mm_and_si128(sharp_next, splat(8))));
    notes = _mm_blendv_epi8(notes, _mm_shuffle_epi8(flat, index), flat_next);
    notes = _mm_add_epi8(notes, _mm_slli_epi16(fields, 4));
    // The sum stays below 0x100; setting bit 7 leaves the octave modulo 8.
    notes = _mm_or_si128(notes, splat(static_cast<char>(0x80)));
    const __m128i letter = _mm_cmpeq_epi8(_mm_min_epu8(index, splat(6)), index);
    return _mm_blendv_epi8(b, notes, letter);
}

// Writes the bytes of v whose bits are set in keep (16 bits), in order;
// may write up to 16 bytes at o.
QUV_SSE4 unsigned char* put_kept(unsigned char* o, __m128i v, unsigned keep)
{
    const unsigned low = keep & 0xFF;
    const unsigned high = keep >> 8;
    const __m128i low_order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&compress_indexes.of[low]));
    const __m128i order = _mm_castpd_si128(
        _mm_loadh_pd(_mm_castsi128_pd(low_order), reinterpret_cast<const double*>(&compress_indexes.upper[high])));
    const __m128i packed = _mm_shuffle_epi8(v, order);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), packed);
    o += _mm_popcnt_u32(low);
    _mm_storeh_pi(reinterpret_cast<__m64*>(o), _mm_castsi128_ps(packed));
    return o + _mm_popcnt_u32(high);
}

// Translates whole chunks while the state is NORMAL (or NUMBER when
// packing), the block holds the chunk and its look-ahead byte, and the
// writer has room for 64 bytes; comment lines that end in the block go
// whole between chunks. Stops before a chunk that needs the per-byte step;
// returns false when it could not take one chunk.
template <bool Packed>
QUV_SSE4 bool chunks_sse4(MdtMachine& m, Reader& in, Writer& out)
{
    const unsigned char* p = in.block.data() + in.pos;
    const unsigned char* const end = in.block.data() + in.end;
    unsigned char* o = write_cursor(out);
    unsigned char* const o_end = out.block.data() + out.block.size();
    int octave = m.octave;
    bool number = m.state == NUMBER;
    bool moved = false;

    while (end - p > static_cast<long>(MDT_CHUNK) && o_end - o >= static_cast<long>(MDT_CHUNK)) {
        if (*p == ';') {
            if (!take_comment_line(p, end, o, o_end, Packed))
                break;
            number = false;
            moved = true;
            continue;
        }
        __m128i b[4];
        __m128i lower[4];
        __m128i sharp_next[4];
        __m128i flat_next[4];
        MdtLaneMasks k;
        for (std::size_t v = 0; v < 4; ++v) {
            b[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * v));
            lower[v] = _mm_or_si128(b[v], splat(0x20));
            const __m128i index = _mm_sub_epi8(lower[v], splat('a'));
            const __m128i plus = equal(b[v], '+');
            k.octave |= bits(equal(lower[v], 'o'), v);
            k.semicolon |= bits(equal(b[v], ';'), v);
            k.letter |= bits(_mm_cmpeq_epi8(_mm_min_epu8(index, splat(6)), index), v);
            // An accidental is known by the lane before it, which is what
            // a note letter needs; the next loads serve the note bytes too.
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1 + 16 * v));
            sharp_next[v] = _mm_or_si128(equal(next, '#'), equal(next, '+'));
            flat_next[v] = equal(next, '-');
            k.accidental |= bits(_mm_or_si128(sharp_next[v], flat_next[v]), v) << 1;
            if (!Packed) {
                k.ctrl_z |= bits(equal(b[v], static_cast<char>(MDT_CTRL_Z)), v);
            } else {
                const __m128i digit = _mm_sub_epi8(b[v], splat('0'));
                k.digit |= bits(_mm_cmpeq_epi8(_mm_min_epu8(digit, splat(9)), digit), v);
                k.numeric |= bits(_mm_or_si128(_mm_or_si128(equal(b[v], '*'), plus),
                                               _mm_or_si128(equal(lower[v], 'l'), equal(lower[v], 't'))),
                                  v);
                k.rest |= bits(equal(lower[v], 'r'), v);
            }
        }
        const MdtChunkPlan plan = plan_mdt_chunk<Packed>(k, number);
        if (plan.needs_step)
            break;

        __m128i carry = _mm_cvtsi32_si128(octave);
        __m128i before = _mm_setzero_si128();
        for (std::size_t v = 0; v < 4; ++v) {
            __m128i fields = _mm_set1_epi8(static_cast<char>(octave));
            if (plan.octave_set != 0) {
                // The byte after an 'O' is its digit; lane 0 never is one.
                const __m128i is_digit = equal(_mm_alignr_epi8(lower[v], before, 15), 'o');
                fields = octave_fields(b[v], is_digit, carry);
                before = lower[v];
            }
            o = put_kept(o, values(b[v], lower[v], sharp_next[v], flat_next[v], fields),
                         static_cast<unsigned>(plan.keep >> (16 * v)) & 0xFFFF);
        }
        moved = true;
        p += advance_mdt_chunk(k, plan, p, octave, number);
    }

    in.pos = static_cast<std::size_t>(p - in.block.data());
    out.len = static_cast<std::size_t>(o - out.block.data());
    m.octave = octave;
    m.state = number ? NUMBER : NORMAL;
    return moved;
}

}  // namespace

bool mdt_chunks_sse4(MdtMachine& m, Reader& in, Writer& out)
{
    return m.packed ? chunks_sse4<true>(m, in, out) : chunks_sse4<false>(m, in, out);
}

}  // namespace quv
