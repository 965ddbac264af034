// The C API of quv.h: one-shot and streaming conversion give the reference
// loops' bytes for any split of the input and any output room, never write
// past the room, and answer NULL, bad arguments and misuse with codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/version.h"
#include "core/cpu_level.h"
#include "core/mdc_format.h"
#include "quv.h"
#include "reference/reference_converters.h"
#include "test_support.h"

namespace quv {
namespace {

struct Way {
    const char* name;
    quv_direction direction;
    unsigned flags;
    TranslateFn reference;
};

const Way ways[] = {
    {"mdt_to_mdc", QUV_MDT_TO_MDC, 0, translate_mdt_to_mdc_reference},
    {"mdt_to_mdc_packed", QUV_MDT_TO_MDC, QUV_PACKED, translate_mdt_to_mdc_reference},
    {"mdc_to_mdt", QUV_MDC_TO_MDT, 0, translate_mdc_to_mdt_reference},
    {"mdc_to_mdt_packed", QUV_MDC_TO_MDT, QUV_PACKED, translate_mdc_to_mdt_reference},
};

std::string reference(const Way& way, std::string_view input)
{
    return test::translate(way.reference, input, (way.flags & QUV_PACKED) != 0);
}

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Bytes that mean something in either notation, far more often than the
// rest, with stretches of score lines so that the wide kernels get chunks.
std::string generated_input(std::mt19937_64& rng, std::size_t n)
{
    static constexpr std::string_view meaningful =
        "ABCDEFGabcdefg#+-Oo0123456789;;\n\n\r\x1aLlTt*Rr\"%@# \x80\xb0\xc0\xc9\xd0\xfb\xbb\x8c\xff\x9f";
    static constexpr std::string_view line = "O4 L8 C D E- F#8 G4 A+16 B R4 T120 c d e \xb4\xc5\x92\xa7";
    std::string s;
    while (s.size() < n) {
        auto kind = rng() % 100;
        if (kind < 5)
            s.push_back(static_cast<char>(rng() % 256));
        else if (kind < 20)
            s.append(line.substr(static_cast<std::size_t>(rng() % line.size())));
        else
            s.push_back(meaningful[static_cast<std::size_t>(rng() % meaningful.size())]);
    }
    s.resize(n);
    return s;
}

// The inputs every test runs on: hand-picked edges and generated ones.
std::vector<std::string> inputs()
{
    std::vector<std::string> all = {
        "",
        ";",
        ";only a preamble",
        ";a\r\n;b\r\nC",
        "A",   // a note held to the end
        "O",   // an octave command cut off
        ";#",  // a signature line's opening held to the end
        std::string(mdc_signature) + "\x90\xa1\xb2;x\n",
        "\x1a\x1a\x1a",             // nothing but Ctrl-Z: no output from it
        std::string(3000, '\xcb'),  // the most MDT per MDC byte, after the first
        // A comment line longer than the stream's staging: copied in one
        // step at a time, it must still wait within it.
        "O2C;" + std::string(200000, 'x') + "\nD",
    };
    std::mt19937_64 rng(18);
    for (std::size_t n : {17u, 64u, 65u, 300u, 5000u, 70000u})
        all.push_back(generated_input(rng, n));
    // MDC as the program makes it from a score.
    all.push_back(test::translate(translate_mdt_to_mdc_reference, generated_input(rng, 20000), false));
    return all;
}

struct Split {
    std::size_t piece;  // input bytes given per call (0: a random size each call)
    std::size_t room;   // output room per call (0: a random size each call)
};

const Split splits[] = {
    {1, 1},
    {1, 1 << 16},
    {7, 3},
    {1 << 16, 1},
    {3, 1 << 16},
    {4095, 4097},
    {64, 4},
    {1 << 16, 1 << 16},
    {1 << 20, 17},
    {0, 0},
};

std::size_t pick(std::mt19937_64& rng, std::size_t fixed)
{
    if (fixed != 0)
        return fixed;
    // Mostly small, now and then large.
    return rng() % 4 == 0 ? 1 + static_cast<std::size_t>(rng() % 70000) : 1 + static_cast<std::size_t>(rng() % 9);
}

// Streams input through a new stream in the given split, checking each call
// against the contract, and returns the output.
constexpr std::size_t CHECKED_PAST = 256;

std::string stream_through(quv_stream* stream, std::string_view input, Split split, std::uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::string output;
    std::size_t at = 0;
    // Canary bytes over the whole room and one past it show a write beyond
    // what a call reports. Only the bytes a call made are set back after it.
    const auto canary = static_cast<unsigned char>(rng());
    std::vector<unsigned char> out, untouched;
    for (int calls = 0;; ++calls) {
        if (calls > 10'000'000) {
            ADD_FAILURE() << "no end";
            return output;
        }
        std::size_t piece = std::min(pick(rng, split.piece), input.size() - at);
        std::size_t room = pick(rng, split.room);
        if (out.size() < room + 1) {
            out.assign(room + 1, canary);
            untouched.assign(room + 1, canary);
        }
        int end = at + piece == input.size();
        std::size_t used = 99, made = 99;
        quv_status status =
            quv_stream_convert(stream, bytes_of(input) + at, piece, &used, out.data(), room, &made, end);
        EXPECT_LE(used, piece);
        EXPECT_LE(made, room);
        const std::size_t kept = std::min(made, room);
        // The room past the output up to 256 bytes of it (the kernels store at
        // most 64 bytes past their cursor), and the byte past the room: a
        // byte a call into a 64 KiB room stays quick under emulation.
        const std::size_t checked = std::min(room - kept, CHECKED_PAST);
        if (std::memcmp(out.data() + kept, untouched.data(), checked) != 0 || out[room] != canary) {
            ADD_FAILURE() << "wrote past the " << made << " bytes it made, in a room of " << room;
            return output;
        }
        output.append(reinterpret_cast<const char*>(out.data()), kept);
        std::fill_n(out.begin(), kept, canary);
        at += used;
        if (status == QUV_DONE) {
            EXPECT_EQ(at, input.size());
            return output;
        }
        if (status != QUV_OK) {
            ADD_FAILURE() << quv_status_string(status);
            return output;
        }
        // OK: the stream wants more input or more room.
        EXPECT_TRUE(used == piece || made == room) << "stopped early";
    }
}

std::string stream_convert(const Way& way, std::string_view input, Split split, std::uint64_t seed = 1)
{
    quv_stream* stream = nullptr;
    EXPECT_EQ(quv_stream_new(&stream, way.direction, way.flags), QUV_OK);
    std::string output = stream_through(stream, input, split, seed);
    quv_stream_free(stream);
    return output;
}

std::string one_shot(const Way& way, std::string_view input)
{
    std::size_t bound = quv_convert_bound(way.direction, way.flags, input.size());
    std::vector<unsigned char> out(bound + 1, 0xA5);
    std::size_t size = 0;
    EXPECT_EQ(quv_convert(way.direction, way.flags, bytes_of(input), input.size(), out.data(), bound, &size), QUV_DONE);
    EXPECT_LE(size, bound);
    EXPECT_EQ(std::count(out.begin() + static_cast<std::ptrdiff_t>(std::min(size, bound)), out.end(), 0xA5),
        static_cast<std::ptrdiff_t>(bound + 1 - std::min(size, bound)))
        << "wrote past the " << size << " bytes it made";
    return std::string(reinterpret_cast<const char*>(out.data()), std::min(size, bound));
}

// Every test runs once at each kernel level this CPU has.
class Api : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { ASSERT_EQ(quv_set_cpu_level(GetParam().c_str()), QUV_OK); }
    void TearDown() override { quv_set_cpu_level(quv_cpu_levels()[0]); }
};

INSTANTIATE_TEST_SUITE_P(Levels, Api, ::testing::ValuesIn(test::cpu_levels()),
    [](const ::testing::TestParamInfo<std::string>& param_info) { return param_info.param; });

TEST_P(Api, OneShotGivesTheReferenceBytesWithinTheBound)
{
    for (const Way& way : ways)
        for (const std::string& input : inputs())
            ASSERT_EQ(one_shot(way, input), reference(way, input)) << way.name << " size " << input.size();
}

TEST_P(Api, EverySplitAndRoomGivesTheBytesOfOneCall)
{
    for (const Way& way : ways)
        for (const std::string& input : inputs()) {
            std::string expected = reference(way, input);
            for (const Split& split : splits) {
                if (input.size() > 100000 && split.piece == 1)
                    continue;  // a byte a call over this much only takes time
                ASSERT_EQ(stream_convert(way, input, split, input.size()), expected)
                    << way.name << " size " << input.size() << " piece " << split.piece << " room " << split.room;
            }
        }
}

// A room too small is filled with the output's first bytes, and nothing
// past it is written; a room large enough, nothing past the output.
TEST_P(Api, OneShotWritesNothingPastTheOutputOrTheRoom)
{
    std::mt19937_64 rng(31);
    for (const Way& way : ways)
        for (const std::string& input : inputs()) {
            const std::string expected = reference(way, input);
            for (int round = 0; round < 8; ++round) {
                const std::size_t room = static_cast<std::size_t>(rng() % (expected.size() + 8));
                const auto canary = static_cast<unsigned char>(rng());
                std::vector<unsigned char> out(room + 1, canary);
                std::size_t size = 0;
                quv_status status =
                    quv_convert(way.direction, way.flags, bytes_of(input), input.size(), out.data(), room, &size);
                ASSERT_EQ(status, room < expected.size() ? QUV_ERR_ROOM : QUV_DONE) << way.name << " room " << room;
                ASSERT_EQ(size, expected.size());
                const std::size_t written = std::min(room, expected.size());
                ASSERT_EQ(std::string(reinterpret_cast<const char*>(out.data()), written), expected.substr(0, written))
                    << way.name << " room " << room;
                ASSERT_EQ(std::count(out.begin() + static_cast<std::ptrdiff_t>(written), out.end(), canary),
                    static_cast<std::ptrdiff_t>(room + 1 - written))
                    << way.name << " wrote past " << written << " bytes, room " << room;
            }
        }
}

// Output that ends in a stretch giving little or none, after every length
// of score text: the kernels' last vectors, where no later bytes cover what
// they would store past those they keep, must stop at the last byte kept.
TEST_P(Api, OneShotEndsAtTheLastByteWhateverEndsTheInput)
{
    const auto joined = [](std::initializer_list<std::string_view> parts) {
        std::string s;
        for (std::string_view part : parts)
            s += part;
        return s;
    };
    static constexpr std::string_view score = "O4 L8 C D E- F#8 G4 A+16 B R4 T120 c d e O2C#O5D-";
    std::string text;
    while (text.size() < 160)
        text += score;
    const std::string dropped_mdt(70, '\x1a');                                    // Ctrl-Z: no MDC from it
    const std::string skipped_line = joined({";x", std::string(70, 'k'), "\n"});  // not kept when packing
    const std::string dropped_mdc = joined({";#@", std::string(70, 's'), "\n"});  // a signature line
    const std::string text_run(64, ' ');                                          // a byte each
    for (std::size_t n = 0; n <= text.size(); ++n) {
        const std::string notes = text.substr(0, n);
        const std::string mdc = test::translate(translate_mdt_to_mdc_reference, notes, false);
        for (std::size_t line : {1u, 40u, 63u, 64u, 65u, 130u}) {
            const std::string comment = joined({"; ", std::string(line, 'c'), "\n"});
            const std::vector<std::string> mdt_inputs = {joined({notes, dropped_mdt}),
                joined({notes, comment, dropped_mdt}), joined({notes, skipped_line}),
                joined({notes, "\n", comment, skipped_line})};
            // After the line, a vector's worth of text, the least that can
            // cover what was stored past the line, then the end or a line
            // that gives nothing.
            const std::vector<std::string> mdc_inputs = {joined({mdc, dropped_mdc}),
                joined({mdc, comment, dropped_mdc}), joined({mdc, ";\x1a", comment}), joined({mdc, comment, text_run}),
                joined({mdc, comment, text_run, dropped_mdc})};
            for (const Way& way : ways)
                for (const std::string& input : way.direction == QUV_MDT_TO_MDC ? mdt_inputs : mdc_inputs)
                    ASSERT_EQ(one_shot(way, input), reference(way, input))
                        << way.name << " after " << n << " bytes of notes, line " << line;
        }
    }
}

// MDC where comment lines of every length up to two vectors come between
// runs of notes and of text, some followed at once by another comment or by
// a line that gives nothing. Wherever the input ends, what the loops stored
// past a line's bytes must be covered by bytes that follow it, or not be
// stored at all.
TEST_P(Api, OneShotIsExactAroundCommentLinesWhereverTheInputEnds)
{
    std::mt19937_64 rng(44);
    std::string score;
    for (int i = 0; i < 12; ++i)
        score += "O4 L8 C D E- F#8 G4 A+16 B R4 T120 c d e O2C#O5D-";
    const std::string made = test::translate(translate_mdt_to_mdc_reference, score, false);
    const std::string notes = made.substr(made.rfind('\n') + 1);  // past the signature lines
    for (int round = 0; round < 2; ++round) {
        std::string input;
        while (input.size() < 2500) {
            const auto length = static_cast<std::size_t>(rng() % 140);
            switch (rng() % 5) {
            case 0: input += notes.substr(static_cast<std::size_t>(rng() % notes.size()), length); break;
            case 1: input += std::string(length, ' '); break;
            case 2:
                input += std::string(";#@").append(length % 80, 's').append("\n");  // gives nothing
                break;
            default: input += std::string(";").append(length, 'c').append("\n"); break;
            }
        }
        for (const Way& way : ways) {
            if (way.direction != QUV_MDC_TO_MDT)
                continue;
            for (std::size_t end = 0; end <= input.size(); ++end) {
                const std::string_view prefix(input.data(), end);
                ASSERT_EQ(one_shot(way, prefix), reference(way, prefix)) << way.name << " ending at " << end;
            }
        }
    }
}

// A stream given all the input in one call, into a room of the bound: the
// output, with every byte of the room past it checked unchanged.
std::string one_stream_call(const Way& way, std::string_view input)
{
    const std::size_t bound = quv_convert_bound(way.direction, way.flags, input.size());
    std::vector<unsigned char> out(bound + 1, 0x5A);
    quv_stream* stream = nullptr;
    EXPECT_EQ(quv_stream_new(&stream, way.direction, way.flags), QUV_OK);
    std::size_t used = 0, made = 0;
    EXPECT_EQ(quv_stream_convert(stream, bytes_of(input), input.size(), &used, out.data(), bound, &made, 1), QUV_DONE);
    quv_stream_free(stream);
    EXPECT_EQ(std::count(out.begin() + static_cast<std::ptrdiff_t>(made), out.end(), 0x5A),
        static_cast<std::ptrdiff_t>(bound + 1 - made))
        << "wrote past the " << made << " bytes it made";
    return std::string(reinterpret_cast<const char*>(out.data()), made);
}

// Long input whose last stretch gives little or nothing, after a comment
// line and notes, whose plain stores reach furthest past their bytes: the
// calls may write plainly only where the output after is sure to cover
// that, so these must end exact wherever the little output begins.
TEST_P(Api, LongInputEndingInLittleOutputIsExact)
{
    std::string score;
    while (score.size() < 3000)
        score += "O4 L8 C D E- F#8 G4 A+16 B R4 T120 c d e O2C#O5D-\r\n";
    const std::string mdc = test::translate(translate_mdt_to_mdc_reference, score, false);
    const std::string comment = "; a comment of some length, as scores have them\r\n";
    const auto repeated = [](std::string_view unit, std::size_t size) {
        std::string s;
        while (s.size() < size)
            s += unit;
        return s;
    };
    for (std::size_t size : {0u, 100u, 700u, 1000u, 1023u, 1024u, 1025u, 1100u, 1500u, 2100u, 5000u}) {
        // Lines that give nothing, one long or many; MDC that gives a byte
        // for two; MDT octave commands and Ctrl-Z, which give nothing.
        const std::vector<std::string> mdc_tails = {std::string(";\x1a").append(size, 'x'),
            repeated(";#@signature\r\n", size), repeated(";\x1a\r\n", size), repeated(";x", size)};
        const std::vector<std::string> mdt_tails = {std::string(size, '\x1a'), repeated("O4", size),
            repeated("O", size), repeated("C+", size)};
        for (const Way& way : ways) {
            const bool from_mdc = way.direction == QUV_MDC_TO_MDT;
            for (const std::string& tail : from_mdc ? mdc_tails : mdt_tails)
                for (const std::string& head : {(from_mdc ? mdc : score) + comment, from_mdc ? mdc : score}) {
                    const std::string input = head + tail;
                    const std::string expected = reference(way, input);
                    ASSERT_EQ(one_shot(way, input), expected) << way.name << " tail of " << size;
                    ASSERT_EQ(one_stream_call(way, input), expected) << way.name << " tail of " << size;
                }
        }
    }
}

TEST_P(Api, BoundHoldsForTheLongestOutputs)
{
    // MDC notes that change octave every time write four bytes each, here
    // more than the stream's staging holds; MDT that is all preamble writes
    // the signature on top of every byte.
    std::string octave_hops;
    for (int i = 0; i < 60000; ++i)
        octave_hops.push_back(static_cast<char>(note_byte(i % 2 == 0 ? 1 : 5, 1)));
    // Appended, not "..." + std::string: g++ 12 for s390x warns of a
    // false overlap in that operator.
    const std::pair<const Way*, std::string> cases[] = {
        {&ways[2], octave_hops},
        {&ways[0], std::string(";").append(999, 'x')},
        {&ways[1], std::string(";\"").append(998, 'x')},
    };
    for (const auto& [way, input] : cases) {
        std::string expected = reference(*way, input);
        EXPECT_EQ(expected.size(), quv_convert_bound(way->direction, way->flags, input.size())) << way->name;
        EXPECT_EQ(one_shot(*way, input), expected);
        for (const Split& split : splits)
            EXPECT_EQ(stream_convert(*way, input, split), expected) << way->name << " piece " << split.piece;
    }
}

}  // namespace

TEST(ApiBound, GrowsWithTheInputAndSaysZeroWhenItCannot)
{
    EXPECT_EQ(quv_convert_bound(QUV_MDT_TO_MDC, 0, 0), mdc_signature.size());
    EXPECT_EQ(quv_convert_bound(QUV_MDT_TO_MDC, QUV_PACKED, 100), 100 + mdc_signature.size());
    EXPECT_EQ(quv_convert_bound(QUV_MDC_TO_MDT, 0, 100), 400u);
    EXPECT_EQ(quv_convert_bound(QUV_MDC_TO_MDT, 0, SIZE_MAX / 4 + 1), 0u);
    EXPECT_EQ(quv_convert_bound(QUV_MDT_TO_MDC, 0, SIZE_MAX - 17), 0u);
    EXPECT_EQ(quv_convert_bound(static_cast<quv_direction>(0), 0, 10), 0u);
    EXPECT_EQ(quv_convert_bound(QUV_MDT_TO_MDC, 2, 10), 0u);
}

TEST(ApiConvert, TooSmallARoomSaysTheRoomItNeeds)
{
    std::string input = ";x\r\nO3 C D E F G A B c d e";
    std::string expected = test::translate(translate_mdt_to_mdc_reference, input, false);
    for (std::size_t room : {std::size_t{0}, std::size_t{1}, expected.size() - 1, expected.size()}) {
        std::vector<unsigned char> out(room + 1, 0xA5);
        std::size_t size = 0;
        quv_status status = quv_convert(QUV_MDT_TO_MDC, 0, bytes_of(input), input.size(), out.data(), room, &size);
        EXPECT_EQ(status, room < expected.size() ? QUV_ERR_ROOM : QUV_DONE) << room;
        EXPECT_EQ(size, expected.size()) << room;
        EXPECT_EQ(out[room], 0xA5) << "wrote past the room " << room;
    }
    // Far past the room: counted all the same.
    std::string big(100000, 'C');
    unsigned char small[10];
    std::size_t size = 0;
    EXPECT_EQ(quv_convert(QUV_MDT_TO_MDC, QUV_PACKED, bytes_of(big), big.size(), small, sizeof small, &size),
        QUV_ERR_ROOM);
    EXPECT_EQ(size, big.size() + mdc_signature.size());
}

TEST(ApiArguments, NullAndBadArgumentsGiveCodesAndChangeNothing)
{
    const unsigned char in[] = "C";
    unsigned char out[64];
    std::size_t size = 7;
    const auto bad_direction = static_cast<quv_direction>(3);

    EXPECT_EQ(quv_convert(QUV_MDT_TO_MDC, 0, in, 1, out, sizeof out, nullptr), QUV_ERR_NULL);
    EXPECT_EQ(quv_convert(QUV_MDT_TO_MDC, 0, nullptr, 1, out, sizeof out, &size), QUV_ERR_NULL);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(quv_convert(QUV_MDT_TO_MDC, 0, in, 1, nullptr, 1, &size), QUV_ERR_NULL);
    EXPECT_EQ(quv_convert(bad_direction, 0, in, 1, out, sizeof out, &size), QUV_ERR_ARGUMENT);
    EXPECT_EQ(quv_convert(QUV_MDC_TO_MDT, 4, in, 1, out, sizeof out, &size), QUV_ERR_ARGUMENT);
    // NULL with no bytes is allowed: an empty MDT still gets its signature,
    // and an empty MDC needs no room at all.
    EXPECT_EQ(quv_convert(QUV_MDT_TO_MDC, 0, nullptr, 0, out, sizeof out, &size), QUV_DONE);
    EXPECT_EQ(size, mdc_signature.size());
    EXPECT_EQ(quv_convert(QUV_MDC_TO_MDT, 0, nullptr, 0, nullptr, 0, &size), QUV_DONE);
    EXPECT_EQ(size, 0u);

    quv_stream* stream = reinterpret_cast<quv_stream*>(&size);
    EXPECT_EQ(quv_stream_new(nullptr, QUV_MDT_TO_MDC, 0), QUV_ERR_NULL);
    EXPECT_EQ(quv_stream_new(&stream, bad_direction, 0), QUV_ERR_ARGUMENT);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(quv_stream_new(&stream, QUV_MDT_TO_MDC, 8), QUV_ERR_ARGUMENT);
    EXPECT_EQ(quv_stream_reset(nullptr), QUV_ERR_NULL);
    quv_stream_free(nullptr);

    ASSERT_EQ(quv_stream_new(&stream, QUV_MDT_TO_MDC, 0), QUV_OK);
    std::size_t used = 5, made = 5;
    EXPECT_EQ(quv_stream_convert(nullptr, in, 1, &used, out, sizeof out, &made, 1), QUV_ERR_NULL);
    EXPECT_EQ(used + made, 0u);
    EXPECT_EQ(quv_stream_convert(stream, in, 1, nullptr, out, sizeof out, &made, 1), QUV_ERR_NULL);
    EXPECT_EQ(quv_stream_convert(stream, in, 1, &used, out, sizeof out, nullptr, 1), QUV_ERR_NULL);
    EXPECT_EQ(quv_stream_convert(stream, nullptr, 1, &used, out, sizeof out, &made, 1), QUV_ERR_NULL);
    EXPECT_EQ(quv_stream_convert(stream, in, 1, &used, nullptr, 1, &made, 1), QUV_ERR_NULL);
    // None of those took anything: the stream still gives the whole output.
    EXPECT_EQ(quv_stream_convert(stream, in, 1, &used, out, sizeof out, &made, 1), QUV_DONE);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), made),
        std::string(mdc_signature) + static_cast<char>(note_byte(4, 0)));
    quv_stream_free(stream);
}

TEST(ApiStream, EndsOnceAndStartsAgainOnReset)
{
    const std::string input = "O2 C D E F";
    const std::string expected = test::translate(translate_mdt_to_mdc_reference, input, true);
    quv_stream* stream = nullptr;
    ASSERT_EQ(quv_stream_new(&stream, QUV_MDT_TO_MDC, QUV_PACKED), QUV_OK);
    unsigned char out[256];
    std::size_t used = 0, made = 0;

    // Half the input, then a reset: the half is forgotten.
    EXPECT_EQ(quv_stream_convert(stream, bytes_of(input), 5, &used, out, sizeof out, &made, 0), QUV_OK);
    EXPECT_EQ(used, 5u);
    EXPECT_EQ(quv_stream_reset(stream), QUV_OK);

    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(quv_stream_convert(stream, bytes_of(input), input.size(), &used, out, sizeof out, &made, 1),
            QUV_DONE);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), made), expected);
        EXPECT_EQ(quv_stream_convert(stream, bytes_of(input), input.size(), &used, out, sizeof out, &made, 1),
            QUV_ERR_FINISHED);
        EXPECT_EQ(used + made, 0u);
        EXPECT_EQ(quv_stream_reset(stream), QUV_OK);
    }
    quv_stream_free(stream);
}

TEST(ApiStream, NoRoomTakesInputWithoutWritingAndNoInputWaits)
{
    quv_stream* stream = nullptr;
    ASSERT_EQ(quv_stream_new(&stream, QUV_MDC_TO_MDT, 0), QUV_OK);
    std::size_t used = 9, made = 9;
    // Without the end, no input is nothing to do.
    EXPECT_EQ(quv_stream_convert(stream, nullptr, 0, &used, nullptr, 0, &made, 0), QUV_OK);
    EXPECT_EQ(used + made, 0u);
    // Signature lines are dropped, so all of them go in with no room at all.
    std::string signatures;
    for (int i = 0; i < 1000; ++i)
        signatures += ";#@QVCMDT01>\r\n";
    EXPECT_EQ(quv_stream_convert(stream, bytes_of(signatures), signatures.size(), &used, nullptr, 0, &made, 1),
        QUV_DONE);
    EXPECT_EQ(used, signatures.size());
    EXPECT_EQ(made, 0u);
    quv_stream_free(stream);
}

TEST(ApiThreads, OneStreamPerThreadGivesEachItsOwnBytes)
{
    std::vector<std::string> sources(8);
    std::mt19937_64 rng(7);
    for (std::size_t i = 0; i < sources.size(); ++i)
        sources[i] = generated_input(rng, 50000 + i * 1000);
    std::vector<std::string> results(sources.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < sources.size(); ++i)
        threads.emplace_back([&, i] {
            const Way& way = ways[i % std::size(ways)];
            for (int round = 0; round < 4; ++round)
                results[i] += stream_convert(way, sources[i], {0, 0}, i * 10 + static_cast<unsigned>(round));
        });
    for (std::thread& t : threads)
        t.join();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        std::string once = reference(ways[i % std::size(ways)], sources[i]);
        std::string four_times;
        for (int round = 0; round < 4; ++round)
            four_times += once;
        EXPECT_EQ(results[i], four_times) << i;
    }
}

// The library and its header give project(VERSION) of CMakeLists.txt (by
// way of app/version.h), with a patch number of 0 when it names none.
TEST(ApiVersion, LibraryAndHeaderGiveTheProjectVersion)
{
    std::string project = QUV_PROGRAM_VERSION;
    char* end = nullptr;
    const unsigned long major = std::strtoul(project.c_str(), &end, 10);
    ASSERT_EQ(*end, '.') << project;
    const unsigned long minor = std::strtoul(end + 1, &end, 10);
    const bool has_patch = *end == '.';
    const unsigned long patch = has_patch ? std::strtoul(end + 1, &end, 10) : 0;
    ASSERT_EQ(*end, '\0') << project;
    if (!has_patch)
        project += ".0";
    EXPECT_STREQ(quv_version(), project.c_str());
    EXPECT_STREQ(QUV_VERSION_STRING, project.c_str());
    EXPECT_EQ(quv_version_number(), major * 10000 + minor * 100 + patch);
    EXPECT_EQ(QUV_VERSION_NUMBER, major * 10000 + minor * 100 + patch);
    EXPECT_EQ(std::to_string(QUV_VERSION_MAJOR) + "." + std::to_string(QUV_VERSION_MINOR) + "." +
                  std::to_string(QUV_VERSION_PATCH),
        QUV_VERSION_STRING);
}

TEST(ApiStatus, EveryCodeHasItsOwnString)
{
    const int codes[] = {QUV_OK, QUV_DONE, QUV_ERR_NULL, QUV_ERR_ARGUMENT, QUV_ERR_NO_MEMORY, QUV_ERR_FINISHED,
        QUV_ERR_ROOM, QUV_ERR_UNSUPPORTED};
    std::vector<std::string> seen;
    for (int code : codes) {
        std::string text = quv_status_string(code);
        EXPECT_NE(text, "unknown status") << code;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), text), 0) << text;
        seen.push_back(text);
    }
    EXPECT_STREQ(quv_status_string(2), "unknown status");
    EXPECT_STREQ(quv_status_string(-7), "unknown status");
}

// Every level a build may know, runnable here or not.
const char* const known_levels[] = {"scalar", "sse4", "avx2", "avx512", "neon"};

bool listed(const char* name)
{
    for (const char* const* level = quv_cpu_levels(); *level != nullptr; ++level)
        if (std::strcmp(*level, name) == 0)
            return true;
    return false;
}

TEST(ApiLevel, ListsTheRunnableLevelsBestFirstEndingWithScalar)
{
    const char* const* levels = quv_cpu_levels();
    EXPECT_EQ(quv_cpu_levels(), levels) << "a static array";
    std::vector<std::string> names = test::cpu_levels();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "scalar");
    EXPECT_EQ(names.front(), level_name(capped_level(std::nullopt))) << "the best level first";
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::optional<CpuLevel> level = level_named(names[i]);
        ASSERT_TRUE(level) << names[i];
        EXPECT_TRUE(cpu_runs(*level)) << names[i];
        EXPECT_EQ(std::count(names.begin(), names.end(), names[i]), 1) << names[i];
        if (i > 0) {
            // Each level is the best one under a cap of itself.
            EXPECT_EQ(capped_level(*level), *level) << names[i];
        }
    }
    for (const char* name : known_levels)
        EXPECT_EQ(listed(name), cpu_runs(*level_named(name))) << name;
}

TEST(ApiLevel, SetsARunnableLevelAndRefusesAnyOtherName)
{
    for (const std::string& name : test::cpu_levels()) {
        ASSERT_EQ(quv_set_cpu_level(name.c_str()), QUV_OK) << name;
        EXPECT_EQ(quv_cpu_level(), name);
    }
    ASSERT_EQ(quv_set_cpu_level("scalar"), QUV_OK);
    struct Refused {
        const char* name;
        quv_status status;
    };
    std::vector<Refused> refused = {{nullptr, QUV_ERR_NULL}, {"", QUV_ERR_ARGUMENT}, {"Scalar", QUV_ERR_ARGUMENT},
        {"AVX2", QUV_ERR_ARGUMENT}, {" sse4", QUV_ERR_ARGUMENT}, {"scalar ", QUV_ERR_ARGUMENT},
        {"scalar\n", QUV_ERR_ARGUMENT}, {"sse4.2", QUV_ERR_ARGUMENT}, {"best", QUV_ERR_ARGUMENT}};
    for (const char* name : known_levels)
        if (!listed(name))
            refused.push_back({name, QUV_ERR_UNSUPPORTED});
    for (const Refused& r : refused) {
        EXPECT_EQ(quv_set_cpu_level(r.name), r.status) << (r.name != nullptr ? r.name : "NULL");
        EXPECT_STREQ(quv_cpu_level(), "scalar") << "a refused name changes nothing";
    }
    quv_set_cpu_level(quv_cpu_levels()[0]);
}

// Threads that set levels while others convert: every conversion gives the
// reference bytes, and the level in use is always one of the list (run
// under ThreadSanitizer too).
TEST(ApiLevel, SettingWhileOthersConvertIsSafe)
{
    std::mt19937_64 rng(25);
    const std::string input = generated_input(rng, 200000);
    const Way& way = ways[0];
    const std::string expected = reference(way, input);
    const std::vector<std::string> names = test::cpu_levels();
    std::vector<std::thread> threads;
    threads.reserve(4);
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 6; ++round) {
                if (t % 2 == 0) {
                    for (const std::string& name : names)
                        if (quv_set_cpu_level(name.c_str()) != QUV_OK || !listed(quv_cpu_level()))
                            ++wrong[static_cast<std::size_t>(t)];
                } else if (one_shot(way, input) != expected) {
                    ++wrong[static_cast<std::size_t>(t)];
                }
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
    quv_set_cpu_level(quv_cpu_levels()[0]);
}

}  // namespace quv
