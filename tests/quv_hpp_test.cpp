// quv.hpp, built as C++17: the owning stream, the whole-buffer convert, and
// errors as values or as exceptions, against quv.h's own calls.
#include "quv.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

// Runs the C++ wrapper and the C calls over the same bytes and expects equal output, then checks
// how the wrapper reports failure. Seeded generators make scores or MDC data; c_convert turns them
// into the expected bytes in one C call, and through_stream feeds the same input to a quv::stream
// in random pieces. The later tests cover a second try with more room, ownership after moves,
// errors read as a status or thrown, format detection and CPU levels. A stream that has finished
// must be reset before it takes new input, which is why the main comparison resets it after each
// size.
static_assert(!std::is_copy_constructible_v<quv::stream> && !std::is_copy_assignable_v<quv::stream>);
static_assert(std::is_nothrow_move_constructible_v<quv::stream> && std::is_nothrow_move_assignable_v<quv::stream>);

constexpr std::string_view signature{";\x1a\r\n;#@QVCMDT01>\r\n", 18};

// The alphabet must not be empty: size() - 1 would wrap round and pick would index far outside it.
std::vector<unsigned char> random_bytes(std::mt19937& rng, std::size_t size, std::string_view alphabet)
{
    std::vector<unsigned char> out(size);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    for (unsigned char& byte : out)
        byte = static_cast<unsigned char>(alphabet[pick(rng)]);
    return out;
}

std::vector<unsigned char> random_mdt(std::mt19937& rng, std::size_t size)
{
    return random_bytes(rng, size, "CDEFGABcdefgab+-#.0123456789OLTRV<> ;\r\n\x1a\x80");
}

// The size leaves out the 18 signature bytes, so size 0 still gives a valid MDC with an empty
// body.
std::vector<unsigned char> random_mdc(std::mt19937& rng, std::size_t size)
{
    std::vector<unsigned char> out(signature.begin(), signature.end());
    std::uniform_int_distribution<int> byte(0, 255);
    // Each seventh byte is a line feed (i = 6, 13, 20...). A random ';' opens a comment that runs
    // to the end of its line, so without these much of the data could pass as comment text and few
    // notes would be translated.
    for (std::size_t i = 0; i < size; ++i)
        out.push_back(static_cast<unsigned char>(i % 7 == 6 ? '\n' : byte(rng)));
    return out;
}

// quv.h's one call, with the room it says is always enough.
std::vector<unsigned char> c_convert(quv_direction way, unsigned flags, const std::vector<unsigned char>& in)
{
    // The extra byte keeps the buffer from being empty even where the bound is 0.
    std::vector<unsigned char> out(quv_convert_bound(way, flags, in.size()) + 1);
    std::size_t size = 0;
    EXPECT_EQ(quv_convert(way, flags, in.data(), in.size(), out.data(), out.size(), &size), QUV_DONE);
    out.resize(size);
    return out;
}

// Through a quv::stream in random pieces and rooms, errors as exceptions.
std::vector<unsigned char> through_stream(quv::stream& stream, const std::vector<unsigned char>& in, std::mt19937& rng)
{
    std::uniform_int_distribution<std::size_t> piece(0, 300);
    std::vector<unsigned char> out, room(400);
    std::size_t at = 0;
    quv_status status = QUV_OK;
    while (status != QUV_DONE) {
        // A piece may be empty, and the last one is cut to what is left: with 50 bytes left and a
        // draw of 120, 50 are given. Bytes the stream did not take are offered again, since at
        // moves on by in_used alone.
        std::size_t give = std::min(piece(rng), in.size() - at);
        // From 1 to 301 bytes, so there is room for some output in each call and never more than
        // the 400 that room holds.
        std::size_t take = 1 + piece(rng);
        // Worked out anew for each call: true just when this piece reaches the end of the input.
        // Empty input has it true from the first call.
        bool end = at + give == in.size();
        auto step = stream.convert(in.data() + at, give, room.data(), take, end);
        // An error throws here, which also ends a loop that would otherwise wait for QUV_DONE for
        // ever.
        quv::progress made = step.value();
        status = step.status();
        at += made.in_used;
        out.insert(out.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(made.out_made));
    }
    return out;
}

// One conversion named for both interfaces, with the generator that makes input for it. The same
// flags value goes to both, so quv::packed must mean to quv_convert what it means to the wrapper.
struct Way {
    quv::direction cpp;
    quv_direction c;
    unsigned flags;
    std::vector<unsigned char> (*input)(std::mt19937&, std::size_t);
};
const Way ways[] = {
    {quv::direction::mdt_to_mdc, QUV_MDT_TO_MDC, 0, random_mdt},
    {quv::direction::mdt_to_mdc, QUV_MDT_TO_MDC, quv::packed, random_mdt},
    {quv::direction::mdc_to_mdt, QUV_MDC_TO_MDT, 0, random_mdc},
};

TEST(QuvHpp, StreamAndWholeConvertGiveTheCBytes)
{
    std::mt19937 rng(7);
    for (const Way& way : ways) {
        // One stream serves all the sizes, so bytes or state left over from an earlier run would
        // show as a difference in the next.
        quv::stream stream(way.cpp, way.flags);
        for (std::size_t size : {0u, 1u, 50u, 5000u, 70000u}) {
            std::vector<unsigned char> in = way.input(rng, size);
            std::vector<unsigned char> expected = c_convert(way.c, way.flags, in);
            EXPECT_EQ(quv::convert(way.cpp, way.flags, in.data(), in.size()).value(), expected) << size;
            EXPECT_EQ(through_stream(stream, in, rng), expected) << size;
            ASSERT_EQ(stream.reset(), QUV_OK);
        }
    }
}

// From MDC the first room is a guess of three times the input; note bytes
// alone make more than that, and the second try must give the same bytes.
TEST(QuvHpp, WholeConvertFromMdcPastItsFirstRoom)
{
    std::vector<unsigned char> in(signature.begin(), signature.end());
    // Raised notes, each in another octave than the last: "O1C+O8C+...".
    for (int i = 0; i < 4000; ++i)
        in.push_back(static_cast<unsigned char>(0x80 | ((i % 2) * 7 << 4) | 1));
    std::vector<unsigned char> expected = c_convert(QUV_MDC_TO_MDT, 0, in);
    // Each note byte, 0x81 or 0xF1 in turn, becomes four characters and the signature lines become
    // none: 4000 notes give 16000 bytes, against 4018 * 3 + 64 = 12118. If this did not hold, the
    // test could pass without a second try.
    ASSERT_GT(expected.size(), in.size() * 3 + 64);
    auto out = quv::convert(quv::direction::mdc_to_mdt, 0, in.data(), in.size());
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(*out, expected);
}

TEST(QuvHpp, ConvertTakesAnyContiguousBytes)
{
    std::string_view score = "O4 L8 C D E F G\r\n";
    std::vector<unsigned char> bytes(score.begin(), score.end());
    std::vector<unsigned char> expected = c_convert(QUV_MDT_TO_MDC, 0, bytes);
    EXPECT_EQ(quv::convert(quv::direction::mdt_to_mdc, 0, score).value(), expected);
    EXPECT_EQ(quv::convert(quv::direction::mdt_to_mdc, 0, std::string(score)).value(), expected);
    EXPECT_EQ(quv::convert(quv::direction::mdt_to_mdc, 0, std::vector<char>(score.begin(), score.end())).value(),
        expected);
}

TEST(QuvHpp, MovingAStreamMovesItsHandle)
{
    quv::stream first(quv::direction::mdt_to_mdc);
    quv_stream* handle = first.get();
    quv::stream second(std::move(first));
    EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): what a move leaves is the point
    // The same pointer shows that the move hands over the C stream itself and does not make
    // another.
    EXPECT_EQ(second.get(), handle);
    // Assigning over a live stream frees the old one (the sanitizers' leak
    // check sees it) and takes the other's.
    quv::stream third(quv::direction::mdc_to_mdt);
    third = std::move(second);
    EXPECT_EQ(third.get(), handle);
    EXPECT_FALSE(second);  // NOLINT(bugprone-use-after-move)
    std::mt19937 rng(3);
    std::vector<unsigned char> in = random_mdt(rng, 2000);
    // third was made for MDC to MDT; that it now converts from MDT shows that the direction
    // travels with the handle.
    EXPECT_EQ(through_stream(third, in, rng), c_convert(QUV_MDT_TO_MDC, 0, in));
    // A moved-from stream is an empty one: its calls say so, as values.
    EXPECT_EQ(first.convert(nullptr, 0, nullptr, 0, true).status(), QUV_ERR_NULL);  // NOLINT(bugprone-use-after-move)
}

TEST(QuvHpp, ErrorsAsValues)
{
    auto made = quv::stream::make(static_cast<quv::direction>(9));
    EXPECT_FALSE(made.ok());
    EXPECT_EQ(made.status(), QUV_ERR_ARGUMENT);
    // A failed result still holds a value, here an empty stream, and reading it with * does not
    // throw as value() does.
    EXPECT_FALSE(*made);

    const unsigned char score[] = "O4 C";
    auto bad_flag = quv::convert(quv::direction::mdt_to_mdc, 2, score, 4);
    EXPECT_EQ(bad_flag.status(), QUV_ERR_ARGUMENT);
    EXPECT_TRUE(bad_flag->empty());

    auto ok = quv::stream::make(quv::direction::mdt_to_mdc);
    ASSERT_TRUE(ok);
    // A stream cannot be copied, so the result has to be an rvalue for its stream to be moved out.
    quv::stream stream = std::move(ok).value();
    unsigned char room[64];
    EXPECT_EQ(stream.convert(score, 4, room, sizeof room, true).status(), QUV_DONE);
    auto after = stream.convert(score, 4, room, sizeof room, true);
    EXPECT_EQ(after.status(), QUV_ERR_FINISHED);
    // The counts are zero after an error too, so a caller that adds them up before looking at the
    // status stays right.
    EXPECT_EQ(after->in_used, 0u);
    EXPECT_EQ(after->out_made, 0u);
}

TEST(QuvHpp, ErrorsAsExceptions)
{
    try {
        quv::stream stream(static_cast<quv::direction>(9));
        // Reached only if the constructor does not throw; without it the test would pass in
        // silence.
        ADD_FAILURE() << "a stream with no direction was made";
    } catch (const quv::error& e) {
        EXPECT_EQ(e.code(), QUV_ERR_ARGUMENT);
        EXPECT_STREQ(e.what(), quv_status_string(QUV_ERR_ARGUMENT));
    }
    const unsigned char score[] = "O4 C";
    EXPECT_THROW(quv::convert(quv::direction::mdt_to_mdc, 2, score, 4).value(), quv::error);
    quv::stream stream(quv::direction::mdt_to_mdc);
    unsigned char room[64];
    // QUV_DONE is no error, so value() returns the progress here; the same call again meets a
    // finished stream and throws.
    EXPECT_EQ(stream.convert(score, 4, room, sizeof room, true).value().in_used, 4u);
    EXPECT_THROW(stream.convert(score, 4, room, sizeof room, true).value(), quv::error);
    EXPECT_THROW(quv::check(quv_set_cpu_level("no such level")), quv::error);
    EXPECT_EQ(quv::check(QUV_DONE), QUV_DONE);
}

TEST(QuvHpp, DetectAndLevels)
{
    struct Case {
        std::string_view bytes;
        quv::direction type;
        bool sure;
    };
    // The first six bytes of the signature already point to MDC, but the input ends before the
    // rest can confirm it, so sure is false. The third case is sure at once, as its first line is
    // no comment.
    const Case cases[] = {
        {signature, quv::direction::mdc_to_mdt, true},
        {signature.substr(0, 6), quv::direction::mdc_to_mdt, false},
        {"O4 C D", quv::direction::mdt_to_mdc, true},
    };
    for (const Case& c : cases) {
        auto found = quv::detect(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
        ASSERT_TRUE(found.ok());
        EXPECT_EQ(found->type, c.type) << c.bytes;
        EXPECT_EQ(found->sure, c.sure) << c.bytes;
    }
    EXPECT_EQ(quv::detect(nullptr, 1).status(), QUV_ERR_NULL);

    std::vector<std::string_view> levels = quv::cpu_levels();
    // Stops the test here if the list is empty, since back() on an empty vector is undefined.
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels.back(), "scalar");
    EXPECT_NE(std::find(levels.begin(), levels.end(), std::string_view(quv_cpu_level())), levels.end());
}

}  // namespace
