#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/mdc_format.h"
#include "core/mdc_to_mdt.h"
#include "core/mdt_to_mdc.h"

#include "reference/reference_converters.h"

namespace quv::fuzz {

namespace {

// Reader and writer block sizes: each size on either side with the default
// on the other, and small sizes on both, so that block ends fall inside every
// item of the format (a note and its accidental, a ";#@" line, the signature).
struct BlockSizes {
    std::size_t in;
    std::size_t out;
};
constexpr std::size_t KB64 = std::size_t{64} * 1024;
constexpr BlockSizes block_sizes[] = {
    {1, KB64},
    {2, KB64},
    {7, KB64},
    {512, KB64},
    {KB64, 1},
    {KB64, 2},
    {KB64, 7},
    {KB64, 512},
    {1, 1},
    {2, 7},
    {7, 2},
    {512, 1},
};

struct MemorySource {
    std::string_view rest;
    std::size_t given = 0;
    std::size_t max_read;
    std::size_t fail_after;
};

long read_memory(void* source, unsigned char* buf, std::size_t cap)
{
    auto* memory = static_cast<MemorySource*>(source);
    if (memory->given >= memory->fail_after)
        return -1;
    std::size_t n = std::min({cap, memory->rest.size(), memory->max_read, memory->fail_after - memory->given});
    std::memcpy(buf, memory->rest.data(), n);
    memory->rest.remove_prefix(n);
    memory->given += n;
    return static_cast<long>(n);
}

bool write_memory(void* sink, const unsigned char* buf, std::size_t len)
{
    static_cast<std::string*>(sink)->append(reinterpret_cast<const char*>(buf), len);
    return true;
}

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

bool kept_comment_lead(unsigned char c) { return c == '"' || c == '#' || c == '%'; }

// One scanner for both questions, so that the round-trip class is visibly the
// packed form minus its exclusions.
bool scan_packed_body(std::string_view body, bool round_trip_only)
{
    bool after_note = false;
    std::size_t i = 0;
    while (i < body.size()) {
        auto c = static_cast<unsigned char>(body[i]);
        bool follows_note = after_note;
        after_note = false;
        if ((c & NOTE_BIT) != 0) {
            if (semitone_of(c) >= 12)
                return false;
            after_note = true;
            ++i;
        } else if (c == ';') {
            if (i + 1 == body.size())
                return false;  // the writer drops a ';' that ends the input
            auto lead = static_cast<unsigned char>(body[i + 1]);
            if (!kept_comment_lead(lead))
                return false;
            if (round_trip_only && lead == '#') {
                // ";#@" is how the reader knows a signature line: it drops it.
                if (i + 2 < body.size() && body[i + 2] == '@')
                    return false;
                // A ";#" that ends the file is still held back at the end: lost.
                if (i + 2 == body.size())
                    return false;
            }
            std::size_t line_feed = body.find('\n', i + 2);
            i = line_feed == std::string_view::npos ? body.size() : line_feed + 1;
        } else if (std::string_view("*+LTlt").find(static_cast<char>(c)) != std::string_view::npos) {
            // Right after a note, '+' is read back as that note's sharp.
            if (round_trip_only && c == '+' && follows_note)
                return false;
            ++i;
            while (i < body.size() && is_digit(static_cast<unsigned char>(body[i])))
                ++i;
        } else if (c == 'R' || c == 'r') {
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

void check(bool holds, const char* property)
{
    if (holds)
        return;
    (void)std::fprintf(stderr, "property failed: %s\n", property);
    std::abort();
}

std::string translate(TranslateFn translate_fn, std::string_view input, bool packed, const MemoryRun& run,
    Status* status)
{
    MemorySource source{input, 0, run.max_read, run.fail_after_read};
    std::string output;
    Reader in(read_memory, &source, run.in_block);
    Writer out(write_memory, &output, run.out_block);
    translate_fn(in, out, packed);
    flush(out);
    if (status != nullptr)
        *status = translation_status(in, out);
    return output;
}

std::string translate_all_ways(TranslateFn translate_fn, std::string_view input, bool packed)
{
    Status status = ST_OK;
    std::string expected = translate(translate_fn, input, packed, {}, &status);
    check(status == ST_OK, "a translation from memory succeeds");

    for (BlockSizes sizes : block_sizes) {
        MemoryRun run{sizes.in, sizes.out};
        check(translate(translate_fn, input, packed, run) == expected, "output does not depend on the block sizes");
    }
    MemoryRun dribble{DEFAULT_BLOCK_SIZE, DEFAULT_BLOCK_SIZE, 3};
    check(translate(translate_fn, input, packed, dribble) == expected, "output does not depend on short reads");

    // A read error ends the loop like the end of input, and its status says so.
    std::size_t half = input.size() / 2;
    MemoryRun failing{7, 7, static_cast<std::size_t>(-1), half};
    std::string cut = translate(translate_fn, input, packed, failing, &status);
    check(status == ST_CANT_OPEN_IN, "a read error gives the input's status");
    check(cut == translate(translate_fn, input.substr(0, half), packed),
        "a read error stops the loop where the input stopped");
    return expected;
}

void compare_with_reference(TranslateFn translate_fn, std::string_view input, bool packed, const std::string& output)
{
    TranslateFn reference =
        translate_fn == fast_mdt_to_mdc ? translate_mdt_to_mdc_reference : translate_mdc_to_mdt_reference;
    check(translate(reference, input, packed) == output, "fast path equals the per-byte loop");
    MemoryRun small{7, 2};
    check(translate(reference, input, packed, small) == output,
        "per-byte loop equals the fast path at small block sizes");
}

std::string_view preamble_of(std::string_view mdt)
{
    std::size_t end = 0;
    while (end < mdt.size() && mdt[end] == ';') {
        std::size_t line_feed = mdt.find('\n', end);
        end = line_feed == std::string_view::npos ? mdt.size() : line_feed + 1;
    }
    return mdt.substr(0, end);
}

bool is_packed_body(std::string_view body) { return scan_packed_body(body, false); }

namespace {

// The comment line that starts at text[at] (a ';'), through its line feed.
std::string_view comment_line_at(std::string_view text, std::size_t at)
{
    std::size_t line_feed = text.find('\n', at);
    return text.substr(at, line_feed == std::string_view::npos ? line_feed : line_feed - at + 1);
}

// The reader knows the signature's two lines by their start alone and drops
// every comment line that starts the same way.
bool looks_like_signature_line(std::string_view line)
{
    return line.starts_with(std::string_view(";\x1a", 2)) || line.starts_with(";#@");
}

bool is_natural_note(unsigned char c)
{
    constexpr bool natural[12] = {true, false, true, false, true, true, false, true, false, true, false, true};
    return (c & NOTE_BIT) != 0 && semitone_of(c) < 12 && natural[semitone_of(c)];
}

}  // namespace

bool round_trips_exactly(std::string_view preamble, std::string_view body, bool packed)
{
    for (std::size_t at = 0; at < preamble.size();) {
        std::string_view line = comment_line_at(preamble, at);
        // 1. A comment line that starts like a signature line is dropped.
        if (looks_like_signature_line(line))
            return false;
        // 2. A last opening comment with no line feed takes in the
        // signature's first line, which then comes back as comment text.
        if (!line.ends_with('\n'))
            return false;
        at += line.size();
    }
    // 3. A comment line that opens the body comes back before the signature,
    // among the opening comments (a packed MDC has none).
    if (!packed && body.starts_with(';'))
        return false;
    for (std::size_t at = 0; at < body.size();) {
        auto c = static_cast<unsigned char>(body[at]);
        if (c == ';') {
            std::string_view line = comment_line_at(body, at);
            if (looks_like_signature_line(line))
                return false;  // 1, in the body
            // 4. A ";" or ";#" that ends the file is held back and never written.
            if (line == ";" || line == ";#")
                return false;
            at += line.size();
            continue;
        }
        // 5. A natural note followed by '#', '+' or '-' is read back as one
        // raised or lowered note.
        if (is_natural_note(c) && at + 1 < body.size() &&
            std::string_view("#+-").find(body[at + 1]) != std::string_view::npos)
            return false;
        ++at;
    }
    return true;
}

// The class: packed bodies of note bytes, '*' '+' 'L' 'T' (either case) with
// the digits after them, 'R', and comment lines led by '"', '#' or '%'.
// Excluded, each because the reader or the writer really changes it:
// ";#@" lines (the reader drops them as signature lines), a bare ";#" at the
// very end (the reader holds it back and the input ends), and '+' right
// after a note byte (the writer reads "C+" as C sharp).
bool in_packed_round_trip_class(std::string_view body) { return scan_packed_body(body, true); }

}  // namespace quv::fuzz
