#include "core/mdc_to_mdt.h"

#include <gtest/gtest.h>

#include "mdc_notation.h"
#include "test_support.h"

namespace {

using quv::test::mdc;

struct Case {
    const char* mdc;  // input, in the notation of mdc_notation.h
    const char* mdt;  // expected output, same notation
    const char* why;
};

const Case cases[] = {
    {"{SIG}", "", "the signature alone gives nothing"},
    {"", "", ""},

    // Note bytes: an octave command only when the digit changes.
    {"{C0}{C2}{C4}", "O5CDE", "the first note always gets one"},
    {"{C0}{B0}", "O5CO4C", ""},
    {"{80}", "O1C", ""},
    {"{FB}", "O8B", ""},
    {"{C0}{C1}{C2}{C3}{C4}{C5}{C6}{C7}{C8}{C9}{CA}{CB}", "O5CC+DD+EFF+GG+AA+B", "raised notes are spelled with '+'"},
    {"{C0}{D0}{C0}", "O5CO6CO5C", ""},
    {"{SIG}{C0}\n", "O5C\n", ""},
    {"{C0}{1A}", "O5C{1A}", "Ctrl-Z outside a comment is copied"},
    {"T120 L8\r\n{C0}4 r", "T120 L8\r\nO5C4 r", "other text is copied"},
    {"{83}", "O1D+", "a high byte carried from text reads as a note"},
    {"{80}{83}", "O1CD+", ""},

    // High bytes that no note makes, outside comments: copied, octave untouched.
    {"{C0}{CC}{C2}", "O5C{CC}D", ""},
    {"{8F}{C0}", "{8F}O5C", "sets no octave digit: the first note still gets one"},
    {"{80}{9C}{80}", "O1C{9C}C", "does not set octave 2"},
    {"{FD}{FE}{FF}", "{FD}{FE}{FF}", ""},

    // Signature lines are dropped, line feed included; other comments are kept.
    {"; title\r\n{SIG}{C0}", "; title\r\nO5C", "the preamble before the signature"},
    {"{C0}{SIG}{C2}", "O5CD", "the signature is not looked for by position"},
    {";{1A} anything\n{C0}", "O5C", ""},
    {";{1A}#@x\n", "", ""},
    {";#@anything\n{C0}", "O5C", ""},
    {";# title\n", ";# title\n", ""},
    {";#\n", ";#\n", ""},
    {";#{1A}\n", ";#{1A}\n", "only '@' after \";#\" makes a signature line"},
    {";@x\n", ";@x\n", "'@' must follow '#'"},
    {";x#@\n", ";x#@\n", ""},
    {";\n", ";\n", "a bare ';' line"},
    {";;\n", ";;\n", ""},
    {";{C0}{81};{FF}\r\n{C0}", ";{C0}{81};{FF}\r\nO5C", "inside a comment high bytes are text"},
    {"ab;#@x\ncd", "abcd", "text before a signature line runs on"},
    {"ab;{1A}\r\ncd", "abcd", ""},
    {"{C0};#@xyz\n{C2}", "O5CD", "the octave digit holds across comments"},
    {"{C0};c\n{C2}", "O5C;c\nD", ""},

    // Held back at the end of input.
    {"{C0};", "O5C", "a last ';' is not written"},
    {"{C0};#", "O5C", "nor a last \";#\""},
    {"{C0};#@", "O5C", ""},
    {"{C0};{1A}", "O5C", ""},
    {";a", ";a", ""},
    {";#a", ";#a", ""},

    // A preamble whose last line had no line feed swallows the first signature line.
    {";abc{SIG}{C0}", ";abc;{1A}\r\nO5C", ""},
};

TEST(MdcToMdt, Table)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("input \"") + c.mdc + "\" " + c.why);
        const std::string input = mdc(c.mdc);
        for (std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{7}, quv::DEFAULT_BLOCK_SIZE}) {
            SCOPED_TRACE("blocks " + std::to_string(block));
            EXPECT_EQ(quv::test::translate(quv::fast_mdc_to_mdt, input, false, block, block), mdc(c.mdt));
            // Packing means nothing in this direction.
            EXPECT_EQ(quv::test::translate(quv::fast_mdc_to_mdt, input, true, block, 3), mdc(c.mdt));
        }
    }
}

}  // namespace
