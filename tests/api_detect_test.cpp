// quv_detect: which way the bytes go, as the MDC reader sees them, and
// whether more bytes could change that.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "core/mdc_format.h"
#include "quv.h"
#include "reference/reference_converters.h"
#include "reference/reference_detect.h"
#include "test_support.h"

namespace quv {
namespace {

struct Detected {
    quv_status status;
    quv_direction direction;
};

// Detects on a copy in an allocation of exactly the input's size, so that a
// read past it is seen (under AddressSanitizer).
Detected detect(std::string_view input)
{
    std::unique_ptr<unsigned char[]> copy(new unsigned char[input.size() + (input.empty() ? 1 : 0)]);
    std::memcpy(copy.get(), input.data(), input.size());
    quv_direction direction = static_cast<quv_direction>(0);
    quv_status status = quv_detect(copy.get(), input.size(), &direction);
    return {status, direction};
}

const std::string signature(mdc_signature);

TEST(ApiDetect, Cases)
{
    // Which way, how sure, the bytes, and what the case shows.
    struct Case {
        quv_direction direction;
        quv_status status;
        std::string input;
        const char* what;
    };
    const Case cases[] = {
        {QUV_MDT_TO_MDC, QUV_OK, "", "nothing yet"},
        {QUV_MDT_TO_MDC, QUV_OK, ";", "a ';' could open the signature"},
        {QUV_MDC_TO_MDT, QUV_OK, ";\x1a", "';' and Ctrl-Z: the reader drops the line"},
        {QUV_MDC_TO_MDT, QUV_OK, signature.substr(0, 17), "the signature less its last byte"},
        {QUV_MDC_TO_MDT, QUV_DONE, signature, "the signature"},
        {QUV_MDC_TO_MDT, QUV_DONE, signature + "\xc0\xc2;x\n", "an MDC body"},
        {QUV_MDC_TO_MDT, QUV_DONE, "; title\r\n;#kept\n;\n" + signature + "\xc0", "after a preamble"},
        {QUV_MDC_TO_MDT, QUV_DONE, ";\x1a other\n;#@x\n" + signature, "after a dropped line that is not the signature"},
        {QUV_MDC_TO_MDT, QUV_DONE, ";" + std::string(100000, 'x') + "\n" + signature, "after a long comment line"},
        {QUV_MDT_TO_MDC, QUV_OK, "; title", "a comment line still open"},
        {QUV_MDT_TO_MDC, QUV_OK, "; a\r\n;b\n", "only comment lines so far"},
        {QUV_MDT_TO_MDC, QUV_OK, "; title" + signature, "a preamble with no line feed takes in a signature line"},
        {QUV_MDT_TO_MDC, QUV_DONE, "; title" + signature + "\xc0", "and then text"},
        {QUV_MDT_TO_MDC, QUV_DONE, ";\x1a\r\n;#@QVCMDT02>\r\nC", "another version's signature"},
        {QUV_MDT_TO_MDC, QUV_DONE, ";\x1a\n;#@QVCMDT01>\nC", "LF alone in the signature"},
        {QUV_MDT_TO_MDC, QUV_DONE, "C", "a note"},
        {QUV_MDT_TO_MDC, QUV_DONE, "\n" + signature, "an empty line before it"},
        {QUV_MDT_TO_MDC, QUV_DONE, " " + signature, "a blank before it"},
        {QUV_MDT_TO_MDC, QUV_DONE, "\xc0" + signature, "a note byte before it"},
        {QUV_MDT_TO_MDC, QUV_DONE, "C" + signature, "text before it on its line"},
    };
    for (const Case& c : cases) {
        Detected got = detect(c.input);
        EXPECT_EQ(got.direction, c.direction) << c.what;
        EXPECT_EQ(got.status, c.status) << c.what;
    }
}

TEST(ApiDetect, NullPointers)
{
    quv_direction direction = QUV_MDC_TO_MDT;
    const unsigned char byte = 'C';
    EXPECT_EQ(quv_detect(&byte, 1, nullptr), QUV_ERR_NULL);
    EXPECT_EQ(quv_detect(nullptr, 1, &direction), QUV_ERR_NULL);
    EXPECT_EQ(direction, QUV_MDC_TO_MDT) << "an error sets nothing";
    EXPECT_EQ(quv_detect(nullptr, 0, &direction), QUV_OK);
    EXPECT_EQ(direction, QUV_MDT_TO_MDC);
}

// Pieces that make the answer hard: comment lines of every kind the reader
// tells apart, the signature and its parts, text, line ends.
std::string random_opening(std::mt19937_64& rng)
{
    const std::string pieces[] = {
        signature,
        signature,
        signature.substr(0, 2),
        signature.substr(0, 4),
        signature.substr(4),
        ";",
        ";#",
        ";#@",
        ";\x1a",
        "; title",
        ";\xc0\xff",
        "\n",
        "\r\n",
        "\r",
        "C",
        " ",
        "\xc0",
        "x",
        "@",
        "#",
    };
    std::string s;
    for (auto n = rng() % 7; n > 0; --n)
        s += pieces[rng() % std::size(pieces)];
    return s;
}

std::string escape(std::string_view bytes)
{
    std::string s;
    for (char byte : bytes) {
        auto c = static_cast<unsigned char>(byte);
        char hex[5];
        (void)std::snprintf(hex, sizeof hex, "\\x%02x", c);
        s += c >= 0x20 && c < 0x7f ? std::string(1, static_cast<char>(c)) : std::string(hex);
    }
    return s;
}

std::string mdt_of(std::string_view mdc) { return test::translate(translate_mdc_to_mdt_reference, mdc, false); }

// Every prefix of random openings: the answer is the one the reader's
// machine gives a byte at a time; a sure answer stays as more bytes come;
// an unsure one can still go either way; and where the signature is found,
// the reader drops it whole.
TEST(ApiDetect, EveryPrefixAgreesWithTheReader)
{
    // Breaks any signature begun, ends any line, then text.
    const std::string not_signature("\0\nC", 3);
    std::mt19937_64 rng(25);
    for (int round = 0; round < 3000; ++round) {
        const std::string input = random_opening(rng);
        const ReferenceDetection whole = detect_reference(input);
        for (std::size_t n = 0; n <= input.size(); ++n) {
            const std::string prefix = input.substr(0, n);
            const Detected got = detect(prefix);
            const ReferenceDetection expected = detect_reference(prefix);
            ASSERT_EQ(got.direction, expected.direction) << escape(prefix);
            ASSERT_EQ(got.status, expected.status) << escape(prefix);
            if (got.status == QUV_DONE) {
                ASSERT_EQ(whole.direction, got.direction) << "a sure answer changed: " << escape(input);
                ASSERT_EQ(whole.status, QUV_DONE) << escape(input);
                continue;
            }
            // The signature's missing bytes, or a whole one on a line of its own.
            const std::string_view from_signature_at = std::string_view(prefix).substr(expected.signature_at);
            const std::string to_mdc = signature.starts_with(from_signature_at)
                                           ? signature.substr(from_signature_at.size())
                                           : (prefix.empty() || prefix.back() == '\n' ? "" : "\n") + signature;
            EXPECT_EQ(detect(prefix + to_mdc).direction, QUV_MDC_TO_MDT) << escape(prefix);
            EXPECT_EQ(detect(prefix + not_signature).direction, QUV_MDT_TO_MDC) << escape(prefix);
        }
        if (whole.direction == QUV_MDC_TO_MDT && whole.status == QUV_DONE) {
            const std::size_t at = whole.signature_at;
            EXPECT_EQ(mdt_of(input), mdt_of(input.substr(0, at)) + mdt_of(input.substr(at + signature.size())))
                << escape(input);
        }
    }
}

}  // namespace
}  // namespace quv
