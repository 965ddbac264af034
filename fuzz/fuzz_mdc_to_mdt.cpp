// Any byte string as an MDC file; and, built from the same bytes, MDC files of
// two classes that must come back unchanged through MDT.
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

constexpr char CTRL_Z = 0x1a;

bool is_note(unsigned char c) { return (c & NOTE_BIT) != 0 && semitone_of(c) < 12; }

// A note byte becomes at most "O5C+"; any other byte at most itself, since a
// held-back ';' or ";#" is written once at most.
std::size_t mdt_size_bound(std::string_view mdc)
{
    std::size_t bound = 0;
    for (char c : mdc)
        bound += is_note(static_cast<unsigned char>(c)) ? 4u : 1u;
    return bound;
}

// True when some comment line of the MDT text, read as the MDC reader reads
// comments, starts the way a signature line does (';' Ctrl-Z or ";#@").
bool has_signature_line(std::string_view mdt)
{
    for (std::size_t i = 0; i < mdt.size();) {
        if (mdt[i] != ';') {
            ++i;
            continue;
        }
        std::string_view rest = mdt.substr(i + 1);
        if (rest.starts_with(CTRL_Z) || rest.starts_with("#@"))
            return true;
        std::size_t line_feed = mdt.find('\n', i + 1);
        i = line_feed == std::string_view::npos ? mdt.size() : line_feed + 1;
    }
    return false;
}

// Continues the comment line text (";" or ";" and a lead byte) with data
// from i, up to and including a line feed, changed where needed so that the
// reader does not take it for a signature line. Always ends the line when
// end_line is set.
std::string comment_text(std::string_view data, std::size_t& i, std::string text, bool end_line)
{
    while (i < data.size()) {
        char c = data[i++];
        if (text.size() == 1 && c == CTRL_Z)
            c = ' ';
        if (text == ";#" && c == '@')
            c = '!';
        text += c;
        if (c == '\n')
            return text;
    }
    // A ';' or ";#" still held back at the end of the file is never written.
    if (end_line || text == ";" || text == ";#")
        text += '\n';
    return text;
}

// Packed class (see in_packed_round_trip_class): each data byte picks an item.
std::string packed_class_mdc(std::string_view data)
{
    static constexpr char commands[] = {'L', 'T', 'l', 't', '*'};
    std::string mdc(mdc_signature);
    bool after_note = false;
    for (std::size_t i = 0; i < data.size();) {
        auto b = static_cast<unsigned char>(data[i++]);
        bool follows_note = after_note;
        after_note = false;
        if ((b & NOTE_BIT) != 0) {
            mdc += static_cast<char>((b & 0xF0) | ((b & 0x0F) % 12));
            after_note = true;
            continue;
        }
        std::string number = (b >> 3) != 0 ? std::to_string(b >> 3) : "";
        switch (b % 8) {
        case 5:
            if (follows_note) {
                mdc += 'R';
                continue;
            }
            mdc += '+';
            break;
        case 6: mdc += (b & 8) != 0 ? 'R' : 'r'; continue;
        case 7: {
            static constexpr char leads[] = {'"', '#', '%'};
            mdc += comment_text(data, i, std::string{';', leads[(b >> 3) % 3]}, false);
            continue;
        }
        default: mdc += commands[b % 8]; break;
        }
        mdc += number;
    }
    return mdc;
}

// Plain class: preamble lines, the signature, then a body of any bytes except
// what the MDT reader would take differently from how the MDC reader wrote it:
// letters A-G and O (notes and octave commands), Ctrl-Z (dropped), '#' '+' '-'
// right after a note byte (accidentals), comment lines that look like
// signature lines or that end the file as a bare ';' or ";#", and a comment at
// the very start of the body (the MDT reader would take it into the preamble).
std::string plain_class_mdc(std::string_view data)
{
    std::string mdc;
    std::size_t i = 0;
    int preamble_lines = data.empty() ? 0 : static_cast<unsigned char>(data[i++]) % 4;
    for (int line = 0; line < preamble_lines; ++line)
        mdc += comment_text(data, i, ";", true);
    mdc += mdc_signature;
    std::size_t body_start = mdc.size();

    while (i < data.size()) {
        char c = data[i++];
        bool follows_note = mdc.size() > body_start && is_note(static_cast<unsigned char>(mdc.back()));
        if (c == ';') {
            if (mdc.size() == body_start)
                mdc += ' ';
            mdc += comment_text(data, i, ";", false);
            continue;
        }
        int upper = c & ~0x20;
        if ((upper >= 'A' && upper <= 'G') || upper == 'O')
            c = static_cast<char>(c | 0x10);  // Q-W, _, DEL
        if (c == CTRL_Z)
            c = '\r';
        if (follows_note && (c == '#' || c == '+' || c == '-'))
            mdc += ' ';
        mdc += c;
    }
    return mdc;
}

// Every property of one MDC input, at the active kernel level.
void check_mdc(std::string_view mdc)
{
    std::string mdt = translate_all_ways(fast_mdc_to_mdt, mdc, false);
    compare_with_reference(fast_mdc_to_mdt, mdc, false, mdt);

    check(mdt.size() <= 4 * mdc.size(), "MDT at most 4 bytes per MDC byte");
    check(mdt.size() <= mdt_size_bound(mdc), "MDT at most 4 bytes per note, 1 per other byte");
    check(!has_signature_line(mdt), "no signature line survives into MDT");

    std::string packed = packed_class_mdc(mdc);
    check(in_packed_round_trip_class(std::string_view(packed).substr(mdc_signature.size())),
        "the packed generator builds members of its class");
    std::string packed_back = translate(fast_mdc_to_mdt, packed, false);
    check(translate(fast_mdt_to_mdc, packed_back, true) == packed,
        "packed MDC -> MDT -> packed MDC is the identity on the class");

    std::string plain = plain_class_mdc(mdc);
    std::string plain_back = translate(fast_mdc_to_mdt, plain, false);
    check(translate(fast_mdt_to_mdc, plain_back, false) == plain,
        "plain MDC -> MDT -> plain MDC is the identity on the class");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view mdc(reinterpret_cast<const char*>(data), size);
    at_every_level([mdc] { check_mdc(mdc); });
    return 0;
}
