/*
 * Tests the MDT to MDC converter in three ways. A table pairs each input with its expected output,
 * unpacked and packed, both spelled in the notation that mdc() expands, and runs it under varied
 * block sizes. A second test builds notes from semitone arithmetic, so a wrong entry in the
 * converter's note tables cannot hide behind a matching mistake in the cases. The last test
 * replaces the input and output callbacks with its own and checks, for both directions of
 * conversion, that a refused write ends the run early.
 */
#include "core/mdt_to_mdc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/mdc_to_mdt.h"

#include "mdc_notation.h"
#include "test_support.h"

namespace {

using quv::test::mdc;

struct Case {
    // A '{' always opens a notation unit in mdc(), so a literal one has to be written as "{7B}"; a
    // malformed unit throws when the table test runs.
    const char* mdt;       // input, in the notation of mdc_notation.h
    const char* unpacked;  // expected output without -p
    const char* packed;    // expected output with -p
    // Shown only in the failure trace, so "" is fine where the case explains itself.
    const char* why;
};

// A note byte is 0x80 | (octave - 1) << 4 | semitone: C in octave 5 is 0x80 | 0x40 | 0 = C0. The
// character after 'O' counts by its code modulo 8, with 0 meaning octave 8: '9' is 57, giving 1; a
// line feed is 10, giving 2; ';' is 59, giving 3.
const Case cases[] = {
    {"", "{SIG}", "{SIG}", "an empty score is the signature alone"},

    // Note bytes: default octave 5, the octave field, the semitone tables.
    {"C\n", "{SIG}{C0}\n", "{SIG}{C0}", ""},
    {"A B\n", "{SIG}{C9} {CB}\n", "{SIG}{C9}{CB}", ""},
    {"O4C\n", "{SIG}{B0}\n", "{SIG}{B0}", "the octave command leaves no trace"},
    {"O1C O8B\n", "{SIG}{80} {FB}\n", "{SIG}{80}{FB}", "lowest and highest note bytes"},
    {"C#D+E-\n", "{SIG}{C1}{C3}{C3}\n", "{SIG}{C1}{C3}{C3}", "'#' and '+' both raise"},
    {"B#C\n", "{SIG}{D0}{C0}\n", "{SIG}{D0}{C0}", "B sharp shifts that note only"},
    {"C-D\n", "{SIG}{BB}{C2}\n", "{SIG}{BB}{C2}", "C flat shifts that note only"},
    {"O8B#\n", "{SIG}{80}\n", "{SIG}{80}", "octave 8 + 1 wraps to octave 1"},
    {"O1C-\n", "{SIG}{FB}\n", "{SIG}{FB}", "octave 1 - 1 wraps to octave 8"},
    {"E#F-\n", "{SIG}{C5}{C4}\n", "{SIG}{C5}{C4}", "no octave shift for E sharp, F flat"},
    {"G-A-B-D#F#G#\n", "{SIG}{C6}{C8}{CA}{C3}{C6}{C8}\n", "{SIG}{C6}{C8}{CA}{C3}{C6}{C8}", ""},
    {"c d+ b#\n", "{SIG}{C0} {C3} {D0}\n", "{SIG}{C0}{C3}{D0}", "note letters in lower case"},
    {"O3C\n;x\nC\n", "{SIG}{A0}\n;x\n{A0}\n", "{SIG}{A0}{A0}", "the octave holds across comments"},

    // 'O' takes exactly one character, whatever it is, modulo 8.
    {"O9C O0C\n", "{SIG}{80} {F0}\n", "{SIG}{80}{F0}", "O9 is octave 1, O0 octave 8"},
    {"o2c\n", "{SIG}{90}\n", "{SIG}{90}", ""},
    {"O\nC\n", "{SIG}{90}\n", "{SIG}{90}", "the line feed is the digit: octave 2"},
    {"O;x\nC\n", "{SIG}x\n{A0}\n", "{SIG}{A0}", "';' is the digit (octave 3), no comment"},
    {"O{1A}C\n", "{SIG}{90}\n", "{SIG}{90}", "Ctrl-Z is the digit: octave 2"},
    {"O3", "{SIG}", "{SIG}", ""},
    {"CO", "{SIG}{C0}", "{SIG}{C0}", "'O' as last byte"},

    // What follows a note letter.
    {"C+4\n", "{SIG}{C1}4\n", "{SIG}{C1}", "'+' after a note is the sharp, not a command"},
    {"C +4\n", "{SIG}{C0} +4\n", "{SIG}{C0}+4", "a blank between makes it the '+' command"},
    {"C{1A}#\n", "{SIG}{C0}#\n", "{SIG}{C0}", "Ctrl-Z ends the note and is dropped"},
    {"C;x\n", "{SIG}{C0};x\n", "{SIG}{C0}", "the ';' after a note is handled next"},
    {"C", "{SIG}{C0}", "{SIG}{C0}", "a last note letter is kept as a natural note"},
    {"O4e", "{SIG}{B4}", "{SIG}{B4}", ""},
    {"C#", "{SIG}{C1}", "{SIG}{C1}", ""},

    // Commands with digits in their own case, 'R', other text.
    {"T120 L8 C4 D\n", "{SIG}T120 L8 {C0}4 {C2}\n", "{SIG}T120L8{C0}{C2}", ""},
    {"t90 l16 r *3 +2\n", "{SIG}t90 l16 r *3 +2\n", "{SIG}t90l16r*3+2", "own case kept"},
    {"*12+3L4T", "{SIG}*12+3L4T", "{SIG}*12+3L4T", ""},
    {"L\nR4 R\n", "{SIG}L\nR4 R\n", "{SIG}LRR", "digits after 'R' are text"},
    {"L8C", "{SIG}L8{C0}", "{SIG}L8{C0}", "the digits stop at a note"},
    {"H#-9x{82}{E9}\r\n", "{SIG}H#-9x{82}{E9}\r\n", "{SIG}", "text, high bytes included"},
    {"C{1A}\r\n{1A}", "{SIG}{C0}\r\n", "{SIG}{C0}", "Ctrl-Z outside comments is dropped"},

    // Comments in the body.
    {"C;\"q\nD;#h\nE;%p\nF;x\nG\n", "{SIG}{C0};\"q\n{C2};#h\n{C4};%p\n{C5};x\n{C7}\n",
        "{SIG}{C0};\"q\n{C2};#h\n{C4};%p\n{C5}{C7}", "only ;\" ;# ;% survive packing"},
    {"C ;x\n", "{SIG}{C0} ;x\n", "{SIG}{C0}", "a comment may start after text"},
    {"C;#a{1A}{C0}\n", "{SIG}{C0};#a{1A}{C0}\n", "{SIG}{C0};#a{1A}{C0}\n",
        "inside a comment Ctrl-Z and high bytes are text"},
    {"C;\nD\n", "{SIG}{C0};\n{C2}\n", "{SIG}{C0}{C2}", "a dropped empty comment keeps the next line"},
    {"C;", "{SIG}{C0}", "{SIG}{C0}", "';' as last byte is not written"},
    {"C\n;", "{SIG}{C0}\n", "{SIG}{C0}", ""},
    {"C;#", "{SIG}{C0};#", "{SIG}{C0};#", "a last comment without line feed"},
    {"C;abc", "{SIG}{C0};abc", "{SIG}{C0}", ""},

    // The preamble: leading ';' lines, before the signature, only when not packing.
    {"; title\r\nC\r\n", "; title\r\n{SIG}{C0}\r\n", "{SIG}{C0}", ""},
    {";#title\n", ";#title\n{SIG}", "{SIG};#title\n", "packed, a ;# line moves after the signature"},
    {"; a\n;b\nC\n; c\n", "; a\n;b\n{SIG}{C0}\n; c\n", "{SIG}{C0}", "later comments stay in the body"},
    {" ;x\n", "{SIG} ;x\n", "{SIG}", "the preamble needs ';' as the first byte of a line"},
    {";abc", ";abc{SIG}", "{SIG}", "no line end is put before the signature"},
    {";a\n;", ";a\n;{SIG}", "{SIG}", ""},
    {";", ";{SIG}", "{SIG}", "a one-byte preamble is written"},
    {";\n;{82}{A0}\r\nC", ";\n;{82}{A0}\r\n{SIG}{C0}", "{SIG}{C0}", ""},
};

// Every case runs with these reader and writer block sizes, in all pairs.
const std::size_t block_sizes[] = {1, 2, 7, quv::DEFAULT_BLOCK_SIZE};

TEST(MdtToMdc, Table)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("input \"") + c.mdt + "\" " + c.why);
        const std::string input = mdc(c.mdt);
        // Input and output sizes vary independently, giving 16 pairs for each case. With size 1 a
        // block edge falls between every two bytes, so a note and its accidental, or 'O' and its
        // digit, never share a block.
        for (std::size_t in_block : block_sizes) {
            for (std::size_t out_block : block_sizes) {
                SCOPED_TRACE("blocks " + std::to_string(in_block) + "/" + std::to_string(out_block));
                EXPECT_EQ(quv::test::translate(quv::fast_mdt_to_mdc, input, false, in_block, out_block),
                    mdc(c.unpacked));
                EXPECT_EQ(quv::test::translate(quv::fast_mdt_to_mdc, input, true, in_block, out_block), mdc(c.packed));
            }
        }
    }
}

// The byte for every note letter and accidental in every octave, against the
// semitone arithmetic written out independently of the tables.
TEST(MdtToMdc, EveryNoteInEveryOctave)
{
    const char letters[] = "CDEFGAB";
    // Semitones above C, index for index with letters; the loop stops at 7 to leave out the
    // string's closing zero byte.
    const int natural[] = {0, 2, 4, 5, 7, 9, 11};
    for (int octave = 1; octave <= 8; ++octave) {
        for (int i = 0; i < 7; ++i) {
            const char note_letter = letters[i];
            // For octave 4 and D this is "O4D D# D-" and a line feed. The octave is set just once,
            // so B# or C- must shift its own note without changing the octave for what follows.
            std::string input = {'O', static_cast<char>('0' + octave), note_letter, ' ', note_letter, '#', ' ',
                note_letter, '-', '\n'};
            int sharp = natural[i] + 1, flat = natural[i] - 1;
            // Only B# reaches 12 and moves up an octave: 7 gives 8, and 8 gives 8 % 8 + 1 = 1. E#
            // is 5, which stays in place.
            int sharp_octave = sharp == 12 ? octave % 8 + 1 : octave;
            // Only C- reaches -1. Adding 6 steps back one octave without a negative operand for %:
            // 1 gives 7 % 8 + 1 = 8, and 2 gives 8 % 8 + 1 = 1.
            int flat_octave = flat == -1 ? (octave + 6) % 8 + 1 : octave;
            // The + 12 brings -1 to 11 and 12 to 0. C- in octave 1 thus becomes octave 8, semitone
            // 11: 0x80 | 0x70 | 0x0B = FB.
            auto note = [](int oct, int semitone) {
                return static_cast<char>(0x80 | ((oct - 1) << 4) | ((semitone + 12) % 12));
            };
            std::string expected = std::string(quv::mdc_signature) + note(octave, natural[i]) + " " +
                                   note(sharp_octave, sharp) + " " + note(flat_octave, flat) + "\n";
            EXPECT_EQ(quv::test::translate(quv::fast_mdt_to_mdc, input, false), expected) << input;
        }
    }
}

// A sink that refuses every block, and a source that counts what was taken.
struct CountingSource {
    // A view into the caller's string, which must outlive the source.
    std::string_view rest;
    std::size_t blocks_read = 0;
};

// Hands out at most cap bytes and returns 0 once the text is used up; that last call is counted
// too.
long read_counting(void* source, unsigned char* buf, std::size_t cap)
{
    auto* counting = static_cast<CountingSource*>(source);
    std::size_t n = std::min(cap, counting->rest.size());
    std::copy_n(counting->rest.data(), n, buf);
    counting->rest.remove_prefix(n);
    ++counting->blocks_read;
    return static_cast<long>(n);
}

bool refuse_block(void*, const unsigned char*, std::size_t) { return false; }

// After the first failed write the loop must stop, not run on to the end of
// a large input.
TEST(Converters, StopAtFirstFailedWrite)
{
    // 'C' is a note in MDT and plain text in MDC, so the same input makes both converters produce
    // output. Reading all 1,048,576 bytes in blocks of 64 would take 16,384 reads.
    const std::string score(1 << 20, 'C');
    for (quv::TranslateFn translate : {quv::fast_mdt_to_mdc, quv::fast_mdc_to_mdt}) {
        // Made anew for each converter, so the count starts at 0 and the text at its beginning.
        CountingSource source{score};
        quv::Reader in(read_counting, &source, 64);
        quv::Writer out(refuse_block, nullptr, 64);
        translate(in, out, false);
        EXPECT_TRUE(out.failed);
        // At most 9 reads, or 576 bytes, are allowed: some slack for input taken before the first
        // output block is flushed, yet far below a full pass.
        EXPECT_LT(source.blocks_read, 10u);
    }
}

}  // namespace
