// The MDT to MDC chunk kernel for x86-64-v3 (AVX2, BMI1/2, LZCNT, POPCNT):
// a 64-byte chunk of note lines at a time as two 32-byte vectors. Byte
// classes become 64-bit masks by vpmovmskb and are combined by
// plan_mdt_chunk; the kept bytes are packed 8 at a time by pshufb with a
// table of byte indexes (pext would do it without the table, but is slow
// on the AMD CPUs before Zen 3 that this level serves).
#include <immintrin.h>

#include <cstdint>

#include "core/mdt_to_mdc_chunk.h"
#include "core/mdt_to_mdc_machine.h"

#define QUV_AVX2 __attribute__((target("avx2,bmi,bmi2,lzcnt,popcnt")))

namespace quv {

namespace {

QUV_AVX2 __m256i splat(char c) { return _mm256_set1_epi8(c); }

QUV_AVX2 __m256i equal(__m256i v, char c) { return _mm256_cmpeq_epi8(v, splat(c)); }

QUV_AVX2 std::uint64_t bits(__m256i lanes, std::size_t vector)
{
    return std::uint64_t{static_cast<unsigned>(_mm256_movemask_epi8(lanes))} << (32 * vector);
}

QUV_AVX2 __m256i table(const unsigned char* sixteen)
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sixteen)));
}

// 0x80 | lane << 3 within each 16-byte half: marks an octave digit with its
// lane for the scan below.
QUV_AVX2 __m256i lane_tags()
{
    return _mm256_add_epi8(_mm256_set_epi64x(0x7870686058504840LL, 0x3830282018100800LL,
                                             0x7870686058504840LL, 0x3830282018100800LL),
                           splat(static_cast<char>(0x80)));
}

// The octave field in force at each lane: each octave digit's lane carries
// tag | field, a running unsigned maximum takes the latest one forward
// within each half, lanes before the half's first digit take the field from
// before the half, and the last lane's field moves on as the carry.
QUV_AVX2 __m256i octave_fields(__m256i b, __m256i is_digit, __m256i& carry)
{
    __m256i field = _mm256_and_si256(_mm256_sub_epi8(b, splat('1')), splat(7));
    __m256i latest = _mm256_and_si256(is_digit, _mm256_or_si256(field, lane_tags()));
    latest = _mm256_max_epu8(latest, _mm256_slli_si256(latest, 1));
    latest = _mm256_max_epu8(latest, _mm256_slli_si256(latest, 2));
    latest = _mm256_max_epu8(latest, _mm256_slli_si256(latest, 4));
    latest = _mm256_max_epu8(latest, _mm256_slli_si256(latest, 8));
    const __m256i none = _mm256_cmpeq_epi8(latest, _mm256_setzero_si256());
    const __m256i own = _mm256_and_si256(latest, splat(7));
    const __m256i low_done = _mm256_blendv_epi8(own, carry, none);
    // The high half's carry is the low half's last field.
    const __m256i last_of_halves = _mm256_shuffle_epi8(low_done, splat(15));
    const __m256i fields = _mm256_blendv_epi8(own, _mm256_permute2x128_si256(carry, last_of_halves, 0x20), none);
    const __m256i last = _mm256_shuffle_epi8(fields, splat(15));
    carry = _mm256_permute2x128_si256(last, last, 0x11);
    return fields;
}

// Each byte, or its note byte where it is a note letter followed by
// sharp_next or flat_next (lane masks).
QUV_AVX2 __m256i values(__m256i b, __m256i lower, __m256i sharp_next, __m256i flat_next, __m256i fields)
{
    const __m256i index = _mm256_sub_epi8(lower, splat('a'));
    __m256i notes = _mm256_shuffle_epi8(table(note_low_bytes.natural_sharp),
                                        _mm256_or_si256(index, _mm256_and_si256(sharp_next, splat(8))));
    notes = _mm256_blendv_epi8(notes, _mm256_shuffle_epi8(table(note_low_bytes.flat), index), flat_next);
    notes = _mm256_add_epi8(notes, _mm256_slli_epi16(fields, 4));
    // The sum stays below 0x100; setting bit 7 leaves the octave modulo 8.
    notes = _mm256_or_si256(notes, splat(static_cast<char>(0x80)));
    const __m256i letter = _mm256_cmpeq_epi8(_mm256_min_epu8(index, splat(6)), index);
    return _mm256_blendv_epi8(b, notes, letter);
}

// Writes the bytes of v whose bits are set in keep (16 bits), in order;
// may write up to 16 bytes at o.
QUV_AVX2 unsigned char* put_kept(unsigned char* o, __m128i v, unsigned keep)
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
QUV_AVX2 bool chunks_avx2(MdtMachine& m, Reader& in, Writer& out)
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
        __m256i b[2];
        __m256i lower[2];
        __m256i sharp_next[2];
        __m256i flat_next[2];
        MdtLaneMasks k;
        for (std::size_t v = 0; v < 2; ++v) {
            b[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * v));
            lower[v] = _mm256_or_si256(b[v], splat(0x20));
            const __m256i index = _mm256_sub_epi8(lower[v], splat('a'));
            const __m256i plus = equal(b[v], '+');
            k.octave |= bits(equal(lower[v], 'o'), v);
            k.semicolon |= bits(equal(b[v], ';'), v);
            k.letter |= bits(_mm256_cmpeq_epi8(_mm256_min_epu8(index, splat(6)), index), v);
            // An accidental is known by the lane before it, which is what
            // a note letter needs; the next loads serve the note bytes too.
            const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1 + 32 * v));
            sharp_next[v] = _mm256_or_si256(equal(next, '#'), equal(next, '+'));
            flat_next[v] = equal(next, '-');
            k.accidental |= bits(_mm256_or_si256(sharp_next[v], flat_next[v]), v) << 1;
            if (!Packed) {
                k.ctrl_z |= bits(equal(b[v], static_cast<char>(MDT_CTRL_Z)), v);
            } else {
                const __m256i digit = _mm256_sub_epi8(b[v], splat('0'));
                k.digit |= bits(_mm256_cmpeq_epi8(_mm256_min_epu8(digit, splat(9)), digit), v);
                k.numeric |= bits(_mm256_or_si256(_mm256_or_si256(equal(b[v], '*'), plus),
                                                  _mm256_or_si256(equal(lower[v], 'l'), equal(lower[v], 't'))),
                                  v);
                k.rest |= bits(equal(lower[v], 'r'), v);
            }
        }
        const MdtChunkPlan plan = plan_mdt_chunk<Packed>(k, number);
        if (plan.needs_step)
            break;

        __m256i carry = splat(static_cast<char>(octave));
        __m256i before = _mm256_setzero_si256();
        for (std::size_t v = 0; v < 2; ++v) {
            __m256i fields = carry;
            if (plan.octave_set != 0) {
                // The byte after an 'O' is its digit; lane 0 never is one.
                const __m256i previous =
                    _mm256_alignr_epi8(lower[v], _mm256_permute2x128_si256(before, lower[v], 0x21), 15);
                fields = octave_fields(b[v], equal(previous, 'o'), carry);
                before = lower[v];
            }
            const __m256i bytes = values(b[v], lower[v], sharp_next[v], flat_next[v], fields);
            const auto keep = static_cast<unsigned>(plan.keep >> (32 * v));
            o = put_kept(o, _mm256_castsi256_si128(bytes), keep & 0xFFFF);
            o = put_kept(o, _mm256_extracti128_si256(bytes, 1), keep >> 16);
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

bool mdt_chunks_avx2(MdtMachine& m, Reader& in, Writer& out)
{
    return m.packed ? chunks_avx2<true>(m, in, out) : chunks_avx2<false>(m, in, out);
}

}  // namespace quv
