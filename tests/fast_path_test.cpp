// The fast converters at every kernel level against the plain per-byte ones:
// same bytes out for any input and any block sizes, and the same stop after
// a failed write or a read error.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/cpu_level.h"
#include "core/mdc_to_mdt.h"
#include "core/mdt_to_mdc.h"
#include "quv.h"
#include "reference/reference_converters.h"
#include "test_support.h"

namespace quv {
namespace {

using test::translate;

struct DirectionCase {
    const char* name;
    TranslateFn fast;
    TranslateFn reference;
    bool packed;
};

const DirectionCase directions[] = {
    {"mdt_to_mdc", fast_mdt_to_mdc, translate_mdt_to_mdc_reference, false},
    {"mdt_to_mdc_packed", fast_mdt_to_mdc, translate_mdt_to_mdc_reference, true},
    {"mdc_to_mdt", fast_mdc_to_mdt, translate_mdc_to_mdt_reference, false},
    // The flag means nothing to this direction; it must not change anything.
    {"mdc_to_mdt_packed", fast_mdc_to_mdt, translate_mdc_to_mdt_reference, true},
};

const std::size_t block_sizes[] = {1, 2, 7, 512, 65536};

// Bytes with a meaning somewhere in either notation, drawn far more often
// than the rest so that every state meets every kind of byte.
const std::string_view notation_bytes[] = {
    "ABCDEFGabcdefg",
    "#+-",
    "Oo",
    "0123456789",
    ";",
    "\n",
    "\r",
    "\x1a",
    "LlTt*Rr",
    "\"%@ ",
    "\x80\xb0\xc0\xc9\xd0\xfb\xbb\x8c\xff\x9f",
};

// A random number below n, as a size on any target (the generator's words
// are 64 bits wide, sizes may be 32).
std::size_t below(std::mt19937_64& rng, std::size_t n) { return static_cast<std::size_t>(rng() % n); }

// A random string of n bytes: mostly notation bytes, runs of plain note
// text so the wide paths get whole chunks, and some bytes of any value.
std::string generated_input(std::mt19937_64& rng, std::size_t n)
{
    std::string s;
    while (s.size() < n) {
        unsigned kind = static_cast<unsigned>(rng() % 100);
        if (kind < 5) {
            s.push_back(static_cast<char>(rng() % 256));
        } else if (kind < 15) {
            // A stretch of a typical score line.
            static constexpr std::string_view line = "O4 L8 C D E- F#8 G4 A+16 B R4 T120 c d e ";
            std::size_t from = below(rng, line.size());
            s.append(line.substr(from, below(rng, line.size() - from + 1)));
        } else {
            std::string_view group = notation_bytes[below(rng, std::size(notation_bytes))];
            s.push_back(group[below(rng, group.size())]);
        }
    }
    s.resize(n);
    return s;
}

// Every test runs once at each kernel level this CPU has.
class FastPath : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { ASSERT_EQ(quv_set_cpu_level(GetParam().c_str()), QUV_OK); }
    void TearDown() override { quv_set_cpu_level(quv_cpu_levels()[0]); }
};

INSTANTIATE_TEST_SUITE_P(Levels, FastPath, ::testing::ValuesIn(test::cpu_levels()),
    [](const ::testing::TestParamInfo<std::string>& param_info) { return param_info.param; });

std::string describe(const DirectionCase& d, std::size_t in_block, std::size_t out_block, std::uint64_t seed)
{
    return std::string(d.name) + " in_block=" + std::to_string(in_block) + " out_block=" + std::to_string(out_block) +
           " seed=" + std::to_string(seed);
}

TEST_P(FastPath, AgreesWithReferenceOnGeneratedInputs)
{
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        std::mt19937_64 rng(seed);
        // Short inputs meet the end of input in every state; long ones cross
        // whole chunks and blocks.
        std::size_t size = seed % 4 == 0 ? below(rng, 40) : 100 + below(rng, 3000);
        std::string input = generated_input(rng, size);
        for (const auto& d : directions) {
            std::string expected = translate(d.reference, input, d.packed);
            for (std::size_t in_block : block_sizes)
                for (std::size_t out_block : block_sizes)
                    ASSERT_EQ(translate(d.fast, input, d.packed, in_block, out_block), expected)
                        << describe(d, in_block, out_block, seed);
        }
    }
}

TEST_P(FastPath, AgreesOnMdcMadeFromScores)
{
    // Real MDC bodies: note bytes in runs, octave changes, signature lines.
    for (std::uint64_t seed = 100; seed < 110; ++seed) {
        std::mt19937_64 rng(seed);
        std::string mdc =
            translate(translate_mdt_to_mdc_reference, generated_input(rng, 2000 + below(rng, 2000)), seed % 2 == 0);
        std::string expected = translate(translate_mdc_to_mdt_reference, mdc, false);
        for (std::size_t in_block : block_sizes)
            for (std::size_t out_block : block_sizes)
                ASSERT_EQ(translate(fast_mdc_to_mdt, mdc, false, in_block, out_block), expected)
                    << "in_block=" << in_block << " out_block=" << out_block << " seed=" << seed;
    }
}

// MDC the way a score makes it: long lines of note bytes in a few octaves,
// with lengths and spaces, and now and then a comment line. Lines are long
// enough for whole wide chunks, which the generated inputs above rarely give.
std::string score_like_mdc(std::mt19937_64& rng, std::size_t n)
{
    static constexpr std::string_view between = "0123456789. RrLlT\r";
    std::string s;
    int octave = 3;
    while (s.size() < n) {
        unsigned kind = static_cast<unsigned>(rng() % 100);
        if (kind < 45) {
            if (rng() % 8 == 0)
                octave = static_cast<int>(rng() % 8);
            // Semitones 12-15 are high bytes that are no note.
            s.push_back(static_cast<char>(0x80 | octave << 4 | static_cast<int>(rng() % 16)));
        } else if (kind < 93) {
            s.push_back(between[below(rng, between.size())]);
        } else if (kind < 98) {
            s.push_back('\n');
        } else {
            s += ";#@ comment \x1a line\n";
        }
    }
    s.resize(n);
    return s;
}

TEST_P(FastPath, AgreesOnLongNoteLines)
{
    for (std::uint64_t seed = 200; seed < 230; ++seed) {
        std::mt19937_64 rng(seed);
        std::string mdc = score_like_mdc(rng, 500 + below(rng, 5000));
        std::string expected = translate(translate_mdc_to_mdt_reference, mdc, false);
        for (std::size_t in_block : block_sizes)
            for (std::size_t out_block : block_sizes)
                ASSERT_EQ(translate(fast_mdc_to_mdt, mdc, false, in_block, out_block), expected)
                    << "in_block=" << in_block << " out_block=" << out_block << " seed=" << seed;
    }
}

// Note lines long enough for whole chunks, between comment lines of every
// kind (kept or dropped when packing) and of every length up to more than
// a writer block, so that a line may or may not fit in the room left.
TEST_P(FastPath, AgreesOnCommentLinesBetweenNoteLines)
{
    static constexpr std::string_view notes = "O4 L8 C D E- F#8 G4 A+16 B R4 T120 c d e O5 f+ g a b- ";
    static constexpr std::string_view leads = "\"#% ;xO\n";
    for (std::uint64_t seed = 300; seed < 310; ++seed) {
        std::mt19937_64 rng(seed);
        std::string input;
        while (input.size() < 20000) {
            for (std::size_t n = below(rng, 4); n > 0; --n)
                input += notes;
            input += ';';
            input += leads[below(rng, leads.size())];
            input.append(rng() % 3 == 0 ? below(rng, 1500) : below(rng, 40), 'x');
            input += "\r\n";
        }
        for (bool packed : {false, true}) {
            std::string expected = translate(translate_mdt_to_mdc_reference, input, packed);
            for (std::size_t in_block : {std::size_t{512}, std::size_t{65536}})
                for (std::size_t out_block : {std::size_t{512}, std::size_t{1024}, std::size_t{65536}})
                    ASSERT_EQ(translate(fast_mdt_to_mdc, input, packed, in_block, out_block), expected)
                        << "packed=" << packed << " in_block=" << in_block << " out_block=" << out_block
                        << " seed=" << seed;
        }
    }
}

TEST_P(FastPath, AgreesAcrossLargeBlocks)
{
    // Longer than the default block, so refills fall inside lines and chunks.
    std::mt19937_64 rng(7);
    std::string input = generated_input(rng, 200000);
    for (const auto& d : directions)
        EXPECT_EQ(translate(d.fast, input, d.packed), translate(d.reference, input, d.packed)) << d.name;
}

// Long MDT inputs made of lines of a few kinds, for the paths that split a
// block at line feeds and run the parts side by side from a guessed octave.
// The generated inputs above are too short for more than one part.
struct LineMix {
    const char* why;
    std::vector<std::string_view> lines;
};

const std::string long_kept_comment = ";#" + std::string(150, ' ') + "O2 kept\n";
const std::string long_dropped_comment = "; o" + std::string(150, '-') + "dropped\r\n";
const std::string very_long_kept_comment = ";%" + std::string(700, 'o') + "\n";
const std::string very_long_dropped_comment = "; " + std::string(900, '.') + "\r\n";
std::string long_note_line()
{
    std::string line;
    while (line.size() < 400)
        line += "C D E- o5 F#8 G4 A+16 B R4 ";
    return line + "c\n";
}
const std::string long_note_line_text = long_note_line();
// The 'O's sit far from the ';': a look back from a line feed may not see it.
const std::string comment_with_far_octaves = ";" + std::string(600, '.') + "O3 o4 O3\n";

const LineMix line_mixes[] = {
    {"octave set rarely: a part starts in an octave set parts before",
        {"C D E- F#8 G4 A+16 B R4\r\n", "c d e f g a b\n", "L8 C D E- F#8 G4\r\n", "C D E\n", "C D E F G\n",
            "T120 c d e\n", "a b c d\n", "O3 C D E\n"}},
    {"'O's that set no octave where they seem to: an octave digit, an 'O' in a "
     "comment, an 'O' after a ';' that is a digit",
        {"C OO3 D E\n", "; so to do\r\n", "O;xO5 C D\n", "C D E- F#8\n", "O2 E F G\n", ";#so on O7\n",
            "c d e f g a b\n"}},
    {"lines longer than a part, with no line feed",
        {"C D E- F#8 G4 A+16 B R4 O4 c d e o6 f g ", "C D E- F#8 G4 A+16 B R4 ", "O3 a b c d e f g R8 ", "\n"}},
    {"comment lines longer than a lane's batch, kept and dropped",
        {long_kept_comment, long_dropped_comment, ";\"x\n", "C D E O5 F G\n", "c d e- f# o3 g a b\r\n"}},
    {"mostly comment lines long enough to go one at a time, between long note lines",
        {very_long_kept_comment, very_long_dropped_comment, very_long_dropped_comment, long_note_line_text, "C D\n",
            ";x\n"}},
    {"octave set rarely, and long comment lines with 'O's far from their ';'",
        {comment_with_far_octaves, "C D E- F#8 G4 A+16 B R4\r\n", "c d e f g a b\n", "L8 C D E- F#8\n"}},
    {"lines that end in a note letter, an 'O', a ';' or an 'L'",
        {"C D E\n", "F G O\n", "A B C-\n", "C;\n", "O6 B#\n", "T1 L\n", "d\r\n", "\x1a\n"}},
};

std::string mixed_lines(std::mt19937_64& rng, const LineMix& mix, std::size_t n)
{
    std::string s;
    while (s.size() < n) {
        std::string_view line = mix.lines[below(rng, mix.lines.size())];
        s.append(line);
        // Now and then an octave command of any digit, some of them no digit.
        if (rng() % 16 == 0) {
            static constexpr std::string_view digits = "123456789 0\n;O";
            s.push_back(rng() % 2 ? 'O' : 'o');
            s.push_back(digits[below(rng, digits.size())]);
        }
    }
    return s;
}

TEST_P(FastPath, AgreesWhereBlocksAreSplitAtLineFeeds)
{
    for (const LineMix& mix : line_mixes) {
        for (std::uint64_t seed = 300; seed < 302; ++seed) {
            std::mt19937_64 rng(seed);
            std::string input = mixed_lines(rng, mix, 150000 + below(rng, 1000));
            for (bool packed : {false, true}) {
                std::string expected = translate(translate_mdt_to_mdc_reference, input, packed);
                for (std::size_t in_block : {std::size_t{4093}, std::size_t{40000}, std::size_t{65536}})
                    for (std::size_t out_block : {std::size_t{1000}, std::size_t{65536}})
                        ASSERT_EQ(translate(fast_mdt_to_mdc, input, packed, in_block, out_block), expected)
                            << mix.why << " packed=" << packed << " in_block=" << in_block << " out_block=" << out_block
                            << " seed=" << seed;
            }
        }
    }
}

// A sink that takes whole blocks until `limit` bytes, then fails every write.
struct FailingSink {
    std::size_t limit;
    std::string taken;
    int calls = 0;
};

bool write_failing(void* sink, const unsigned char* buf, std::size_t len)
{
    auto* s = static_cast<FailingSink*>(sink);
    ++s->calls;
    if (s->taken.size() + len > s->limit)
        return false;
    s->taken.append(reinterpret_cast<const char*>(buf), len);
    return true;
}

struct Source {
    std::string_view rest;
    std::size_t fail_after = std::string::npos;  // bytes handed out before a read error
};

long read_source(void* source, unsigned char* buf, std::size_t cap)
{
    auto* s = static_cast<Source*>(source);
    if (s->fail_after == 0)
        return -1;
    std::size_t n = std::min({cap, s->rest.size(), s->fail_after});
    std::copy_n(s->rest.data(), n, buf);
    s->rest.remove_prefix(n);
    if (s->fail_after != std::string::npos)
        s->fail_after -= n;
    return static_cast<long>(n);
}

struct Outcome {
    std::string taken;
    int calls;
    bool write_failed;
    bool read_failed;
};

Outcome run(TranslateFn fn, std::string_view input, bool packed, std::size_t limit, std::size_t fail_after,
    std::size_t out_block)
{
    Source source{input, fail_after};
    FailingSink sink{limit, {}};
    Reader in(read_source, &source, 512);
    Writer out(write_failing, &sink, out_block);
    fn(in, out, packed);
    flush(out);
    return {sink.taken, sink.calls, out.failed, in.failed};
}

TEST_P(FastPath, StopsAtAFailedWriteLikeTheReference)
{
    std::mt19937_64 rng(99);
    std::string input = generated_input(rng, 20000);
    for (const auto& d : directions)
        for (std::size_t out_block : {std::size_t{7}, std::size_t{512}, std::size_t{4096}})
            for (std::size_t limit : {std::size_t{0}, std::size_t{10}, std::size_t{3000}}) {
                Outcome fast = run(d.fast, input, d.packed, limit, std::string::npos, out_block);
                Outcome ref = run(d.reference, input, d.packed, limit, std::string::npos, out_block);
                std::string where =
                    std::string(d.name) + " out_block=" + std::to_string(out_block) + " limit=" + std::to_string(limit);
                EXPECT_TRUE(fast.write_failed) << where;
                EXPECT_EQ(fast.write_failed, ref.write_failed) << where;
                EXPECT_EQ(fast.calls, ref.calls) << where;
                EXPECT_EQ(fast.taken, ref.taken) << where;
            }
}

TEST_P(FastPath, EndsAtAReadErrorLikeTheReference)
{
    std::mt19937_64 rng(5);
    std::string input = generated_input(rng, 5000);
    for (const auto& d : directions)
        for (std::size_t fail_after : {std::size_t{0}, std::size_t{1}, std::size_t{1000}, std::size_t{4321}}) {
            Outcome fast = run(d.fast, input, d.packed, std::string::npos, fail_after, 512);
            Outcome ref = run(d.reference, input, d.packed, std::string::npos, fail_after, 512);
            std::string where = std::string(d.name) + " fail_after=" + std::to_string(fail_after);
            EXPECT_TRUE(fast.read_failed) << where;
            EXPECT_FALSE(fast.write_failed) << where;
            EXPECT_EQ(fast.taken, ref.taken) << where;
        }
}

// MDC bodies of several KiB, so that the scalar path runs a block on
// interleaved chains cut at line feeds or in long runs of text, each chain
// starting with the octave digit unknown. Each case names what it reaches.

// Whole copies of unit, at least n bytes.
std::string repeated(std::string_view unit, std::size_t n)
{
    std::string s;
    while (s.size() < n)
        s += unit;
    return s;
}

// Note lines in one octave: the first note of every chain but the first
// must lose the 'O' it would write from an unknown digit.
std::string one_octave_lines(std::mt19937_64& rng)
{
    std::string s;
    while (s.size() < 20000) {
        for (int k = 0; k < 40; ++k)
            s.push_back(static_cast<char>(0xC0 | static_cast<int>(rng() % 12)));
        s += " 8\r\n";
    }
    return s;
}

// Every line in a new octave: each chain's first note keeps its 'O'.
std::string changing_octave_lines(std::mt19937_64& rng)
{
    std::string s;
    for (int line = 0; s.size() < 20000; ++line) {
        for (int k = 0; k < 50; ++k)
            s.push_back(static_cast<char>(0x80 | (line % 8) << 4 | static_cast<int>(rng() % 12)));
        s += '\n';
    }
    return s;
}

// Chains with no note at all between two notes of the same octave: the
// digit written before must carry through them to the note after.
std::string notes_far_apart(std::mt19937_64&)
{
    std::string s = "\xc0";
    s += repeated("L8 T120 R4 ;a comment\n;#@QV\n", 30000);
    s += '\xc2';
    s += repeated("12 ", 9000);
    s += "\xc4\n";
    return s;
}

// A packed body: notes and numbers with no line feed at all, so chains are
// cut in the middle of the text; ";#" lines kept by packing now and then.
std::string long_line(std::mt19937_64& rng)
{
    std::string s;
    while (s.size() < 30000) {
        unsigned kind = static_cast<unsigned>(rng() % 1000);
        if (kind < 2)
            s += ";#kept\r\n";
        else if (kind < 300)
            s.push_back(static_cast<char>('0' + rng() % 10));
        else
            s.push_back(static_cast<char>(0x80 | static_cast<int>(rng() % 3) << 4 | static_cast<int>(rng() % 12)));
    }
    return s;
}

// Comment openings every 37 bytes in a line with no line feed before them,
// so that over the shifts below a held-back ';' or ";#" meets every cut.
std::string openings_everywhere(std::mt19937_64&)
{
    static constexpr std::string_view openings[] = {";", ";#", ";#@", ";\x1a", ";x"};
    std::string s;
    for (int k = 0; s.size() < 20000; ++k) {
        const std::string_view opening = openings[k % 5];
        for (std::size_t i = 0; i + 1 + opening.size() < 37; ++i)
            s.push_back(i % 3 == 2 ? '4' : static_cast<char>(0xC3 + 0x10 * (i % 2)));
        s += opening;
        s += "\n";
    }
    return s;
}

// Note lines and comment lines of 3000 bytes that look like notes: a
// block or piece may start inside such a line, far from its ';'.
std::string long_comment_lines(std::mt19937_64& rng)
{
    std::string s;
    while (s.size() < 40000) {
        s += one_octave_lines(rng).substr(0, 5000 + below(rng, 100));
        s += ';';
        for (int k = 0; k < 3000; ++k)
            s.push_back(static_cast<char>(0x80 | static_cast<int>(rng() % 128)));
        s += '\n';
    }
    return s;
}

// Mostly comment lines, then note lines, then comments again: the path
// changes pace from piece to piece.
std::string comments_then_notes(std::mt19937_64& rng)
{
    std::string s = repeated("; a long comment line with text in it\r\n", 40000);
    s += '\xc9';
    s += one_octave_lines(rng);
    s += repeated(";#@ signature-like, dropped\r\n", 30000);
    s += "\xc9\xb0";
    return s;
}

TEST_P(FastPath, AgreesOnBlocksCutIntoChains)
{
    const struct {
        const char* name;
        std::string (*make)(std::mt19937_64&);
    } cases[] = {
        {"one_octave_lines", one_octave_lines},
        {"changing_octave_lines", changing_octave_lines},
        {"notes_far_apart", notes_far_apart},
        {"long_line", long_line},
        {"openings_everywhere", openings_everywhere},
        {"comments_then_notes", comments_then_notes},
        {"long_comment_lines", long_comment_lines},
    };
    for (const auto& c : cases) {
        std::mt19937_64 rng(17);
        const std::string body = c.make(rng);
        // Shifting the body moves every cut to another byte.
        for (std::size_t shift = 0; shift<40; shift += body.size()> 50000 ? 13U : 1U) {
            std::string input = std::string(shift, ' ') + body;
            std::string expected = translate(translate_mdc_to_mdt_reference, input, false);
            for (std::size_t in_block : {std::size_t{1500}, std::size_t{65536}})
                for (std::size_t out_block : {std::size_t{7}, std::size_t{65536}})
                    ASSERT_EQ(translate(fast_mdc_to_mdt, input, false, in_block, out_block), expected)
                        << c.name << " shift=" << shift << " in_block=" << in_block << " out_block=" << out_block;
        }
    }
}

TEST(FastPathInputs, ReachWhatTheyAreNamedFor)
{
    // The cases above are only worth their names if the octave commands
    // come out as intended.
    std::mt19937_64 rng(17);
    auto octave_commands = [](const std::string& mdc) {
        std::string mdt = translate(translate_mdc_to_mdt_reference, mdc, false);
        std::size_t n = 0;
        for (std::size_t at = mdt.find('O'); at != std::string::npos; at = mdt.find('O', at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(octave_commands(one_octave_lines(rng)), 1U);
    EXPECT_EQ(octave_commands(changing_octave_lines(rng)), 20000U / 51 + 1);
    EXPECT_EQ(octave_commands(notes_far_apart(rng)), 1U);
}

}  // namespace
}  // namespace quv
