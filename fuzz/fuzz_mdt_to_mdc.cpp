// Any byte string as an MDT source, converted both plain and packed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/mdc_format.h"
#include "core/mdc_to_mdt.h"
#include "core/mdt_to_mdc.h"
#include "fuzz_support.h"

using namespace quv;
using namespace quv::fuzz;

namespace {

// Notes-only sources (letters, accidentals, octave commands, blanks), built
// from the input and checked against plain pitch arithmetic instead of the
// semitone tables: a sharp is one semitone up, a flat one down, and pitches
// wrap around the eight octaves.
constexpr std::string_view scale = "C D EF G A B";  // semitone = position
constexpr std::string_view note_alphabet = "ABCDEFGabcdefg#+- O";

// The natural semitone of a note letter in either case, or -1.
int natural_of(char c)
{
    std::size_t at = c == ' ' ? std::string_view::npos : scale.find(static_cast<char>(c & ~0x20));
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

std::string notes_source(std::string_view data)
{
    std::string mdt;
    for (char d : data) {
        auto b = static_cast<unsigned char>(d);
        char c = note_alphabet[b % note_alphabet.size()];
        if (c == '+' && (mdt.empty() || natural_of(mdt.back()) < 0))
            c = ' ';  // a '+' elsewhere is a command with a number
        mdt += c;
        if (c == 'O')
            mdt += static_cast<char>('1' + (b >> 5));
    }
    return mdt;
}

std::string notes_by_pitch(std::string_view mdt)
{
    std::string mdc(mdc_signature);
    int octave = 4;
    for (std::size_t i = 0; i < mdt.size(); ++i) {
        if (mdt[i] == 'O') {
            octave = mdt[++i] - '1';
            continue;
        }
        int natural = natural_of(mdt[i]);
        if (natural < 0)
            continue;
        int pitch = octave * 12 + natural;
        char next = i + 1 < mdt.size() ? mdt[i + 1] : ' ';
        if (next == '#' || next == '+' || next == '-') {
            pitch += next == '-' ? -1 : 1;
            ++i;
        }
        pitch = (pitch + 96) % 96;
        mdc += static_cast<char>(note_byte(pitch / 12, pitch % 12));
    }
    return mdc;
}

void check_notes(std::string_view data)
{
    std::string mdt = notes_source(data);
    check(translate(fast_mdt_to_mdc, mdt, true) == notes_by_pitch(mdt), "note bytes follow pitch arithmetic");
}

void check_plain(std::string_view mdt)
{
    std::string mdc = translate_all_ways(fast_mdt_to_mdc, mdt, false);
    compare_with_reference(fast_mdt_to_mdc, mdt, false, mdc);

    // Every source byte gives at most one output byte; the signature is added.
    check(mdc.size() <= mdt.size() + mdc_signature.size(), "MDC at most 18 bytes longer");

    std::string_view preamble = preamble_of(mdt);
    check(mdc.compare(0, preamble.size(), preamble) == 0, "MDC starts with the preamble");
    check(mdc.compare(preamble.size(), mdc_signature.size(), mdc_signature) == 0, "the signature follows the preamble");
}

void check_packed(std::string_view mdt)
{
    std::string mdc = translate_all_ways(fast_mdt_to_mdc, mdt, true);
    compare_with_reference(fast_mdt_to_mdc, mdt, true, mdc);

    check(mdc.size() <= mdt.size() + mdc_signature.size(), "packed MDC at most 18 bytes longer");
    check(mdc.compare(0, mdc_signature.size(), mdc_signature) == 0, "packed MDC starts with the signature");
    std::string_view body = std::string_view(mdc).substr(mdc_signature.size());
    check(is_packed_body(body), "a packed body holds only what packing keeps");

    // Packed output that falls in the round-trip class must survive the trip;
    // this finds members of the class that real sources produce.
    if (in_packed_round_trip_class(body)) {
        std::string back = translate(fast_mdc_to_mdt, mdc, false);
        check(translate(fast_mdt_to_mdc, back, true) == mdc,
            "packed MDC -> MDT -> packed MDC is the identity on the class");
    }
}

// What quv writes from any source comes back from MDT byte for byte, except
// where round_trips_exactly names the reason; and every reason it names
// really changes the file.
void check_round_trip(std::string_view mdt, bool packed)
{
    std::string mdc = translate(fast_mdt_to_mdc, mdt, packed);
    std::size_t preamble_size = packed ? 0 : preamble_of(mdt).size();
    std::string_view preamble = std::string_view(mdc).substr(0, preamble_size);
    std::string_view body = std::string_view(mdc).substr(preamble_size + mdc_signature.size());
    std::string back = translate(fast_mdc_to_mdt, mdc, false);
    bool same = translate(fast_mdt_to_mdc, back, packed) == mdc;
    check(same == round_trips_exactly(preamble, body, packed),
        packed ? "packed MDC -> MDT -> packed MDC changes it exactly where the manual says"
               : "MDC -> MDT -> MDC changes it exactly where the manual says");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view mdt(reinterpret_cast<const char*>(data), size);
    at_every_level([mdt] {
        check_plain(mdt);
        check_packed(mdt);
        check_notes(mdt);
    });
    // The trip's exceptions are the same at every level; the level checks
    // above already hold each direction to the per-byte loop.
    check_round_trip(mdt, false);
    check_round_trip(mdt, true);
    return 0;
}
