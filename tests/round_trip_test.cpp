// Whole files through the real binary: naming, progress lines, and scores
// that go to MDC and back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_texts.h"
#include "mdc_notation.h"
#include "test_support.h"

namespace {

using quv::test::mdc;
using quv::test::read_file;
using quv::test::run_quv;
using quv::test::write_file;
using quv::test::texts::Format;
using quv::test::texts::progress;

// A DOS-era score: CR LF line ends, a Shift-JIS title ("haru no umi") in the
// opening comment, a Shift-JIS comment in the body ("kurikaeshi"), Ctrl-Z at the end.
const std::string song_mdt = mdc("; {8F}{74}{82}{CC}{8A}{43}\r\n"
                                 ";#title Haru\r\n"
                                 "T90 L8\r\n"
                                 "O4 A B O5 C# D- E4\r\n"
                                 "f+ g r4 ;{82}{AD}{82}{E8}{95}{D4}{82}{B5}\r\n"
                                 ";%2\r\n"
                                 "*2 B# C-\r\n"
                                 "{1A}");

// Not packed: the opening comments come before the signature; 'O' and its
// digit vanish; every other byte stays; the final Ctrl-Z is dropped.
const std::string song_mdc = mdc("; {8F}{74}{82}{CC}{8A}{43}\r\n"
                                 ";#title Haru\r\n"
                                 "{SIG}"
                                 "T90 L8\r\n"
                                 " {B9} {BB}  {C1} {C1} {C4}4\r\n"
                                 "{C6} {C7} r4 ;{82}{AD}{82}{E8}{95}{D4}{82}{B5}\r\n"
                                 ";%2\r\n"
                                 "*2 {D0} {BB}\r\n");

// Packed: notes, commands with their digits, 'r', and the ;# and ;% lines.
const std::string song_packed_mdc = mdc("{SIG}"
                                        ";#title Haru\r\n"
                                        "T90L8"
                                        "{B9}{BB}{C1}{C1}{C4}"
                                        "{C6}{C7}r"
                                        ";%2\r\n"
                                        "*2{D0}{BB}");

// Back to MDT: octave commands where the octave changes, sharps as '+', and
// B# and C- become the notes they sound as.
const std::string song_back_mdt = mdc("; {8F}{74}{82}{CC}{8A}{43}\r\n"
                                      ";#title Haru\r\n"
                                      "T90 L8\r\n"
                                      " O4A B  O5C+ C+ E4\r\n"
                                      "F+ G r4 ;{82}{AD}{82}{E8}{95}{D4}{82}{B5}\r\n"
                                      ";%2\r\n"
                                      "*2 O6C O4B\r\n");

const std::string song_packed_back_mdt = mdc(";#title Haru\r\n"
                                             "T90L8O4ABO5C+C+EF+Gr;%2\r\n"
                                             "*2O6CO4B");

// A score to MDC and back through the real binary: song.mdt converted with
// the first run's arguments must give `mdc` in song.mdc; the second run
// must then write `back` to `back_name`.
struct Trip {
    const char* why;
    std::string mdt;
    std::vector<std::string> to_mdc;
    std::string mdc;
    bool remove_source;  // song.mdt goes before the trip back, which may then take its name
    std::vector<std::string> to_mdt;
    std::string back_name;
    std::string back;
};

const Trip trips[] = {
    {"not packed", song_mdt, {"song.mdt"}, song_mdc, true, {"song.mdc"}, "song.mdt", song_back_mdt},
    // -p means nothing in the direction back.
    {"packed", song_mdt, {"-p", "song.mdt"}, song_packed_mdc, false, {"-p", "song.mdc", "back.mdt"}, "back.mdt",
        song_packed_back_mdt},
    {"an empty score", "", {"-p", "song.mdt"}, mdc("{SIG}"), false, {"-o", "song.mdc"}, "song.mdt", ""},
};

TEST(RoundTrip, ScoresGoToMdcAndBack)
{
    for (const Trip& trip : trips) {
        SCOPED_TRACE(trip.why);
        quv::test::TempDir dir;
        write_file(dir / "song.mdt", trip.mdt);

        quv::test::RunResult to_mdc = run_quv(trip.to_mdc, dir.path);
        EXPECT_EQ(to_mdc.status, 0);
        EXPECT_EQ(to_mdc.out, progress("song.mdt", "song.mdc"));
        EXPECT_EQ(to_mdc.err, "");
        EXPECT_EQ(read_file(dir / "song.mdc"), trip.mdc);

        if (trip.remove_source)
            std::filesystem::remove(dir / "song.mdt");
        quv::test::RunResult to_mdt = run_quv(trip.to_mdt, dir.path);
        EXPECT_EQ(to_mdt.status, 0);
        EXPECT_EQ(to_mdt.out, progress("song.mdc", trip.back_name));
        EXPECT_EQ(to_mdt.err, "");
        EXPECT_EQ(read_file(dir / trip.back_name), trip.back);
    }
}

TEST(RoundTrip, MdcNamedByOptionGetsMdtExtension)
{
    quv::test::TempDir dir;
    write_file(dir / "anything", song_mdc);

    quv::test::RunResult result = run_quv({"-c", "anything"}, dir.path);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, progress("anything", "anything.mdt", Format::MDC));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(dir / "anything.mdt"), song_back_mdt);
    EXPECT_EQ(read_file(dir / "anything"), song_mdc);
}

// What quv writes from mdt, and that converted to MDT and back (packed
// again when it was): the first MDC and the second.
struct TwoMdcs {
    std::string first;
    std::string second;
};

TwoMdcs trip(const std::string& mdt, bool packed)
{
    quv::test::TempDir dir;
    write_file(dir / "song.mdt", mdt);
    std::vector<std::string> flags = {"-o"};
    if (packed)
        flags.push_back("-p");
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), flags.begin(), flags.end());
        return run_quv(args, dir.path).status;
    };
    EXPECT_EQ(run({"song.mdt", "first.mdc"}), 0);
    EXPECT_EQ(run({"first.mdc", "back.mdt"}), 0);
    EXPECT_EQ(run({"back.mdt", "second.mdc"}), 0);
    return {read_file(dir / "first.mdc"), read_file(dir / "second.mdc")};
}

bool comes_back(const std::string& mdt, bool packed)
{
    TwoMdcs made = trip(mdt, packed);
    return made.second == made.first;
}

// Once through MDC and back, a score is in the form the converters write:
// converting that again gives the same MDC, byte for byte.
TEST(RoundTrip, ExampleScoreSettlesAfterOneTrip)
{
    const std::string menuet = read_file(std::string(QUV_SOURCE_DIR) + "/examples/menuet.mdt");
    ASSERT_FALSE(menuet.empty());
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "packed" : "not packed");
        TwoMdcs made = trip(menuet, packed);
        EXPECT_EQ(made.second, made.first);
        EXPECT_EQ(made.first.find('\x1a', made.first.find(quv::mdc_signature) + 2), std::string::npos)
            << "the final Ctrl-Z is dropped";
    }
}

// The manual's round-trip cases, through the binary: what quv wrote from each
// source, converted to MDT and back (packed again when it was), comes back
// byte for byte only where no case applies.
TEST(RoundTrip, ChangesExactlyWhereTheManualSays)
{
    const struct {
        const char* why;
        std::string mdt;
        bool packed;
        bool comes_back;
    } cases[] = {
        {"plain score", "; title\r\nT120 L8 C4 D E# ;#keep\r\n;%x\r\n\x83 R\r\n", false, true},
        {"packed score", "T120 L8 C4 D ;#keep\r\nR *2 E\r\n", true, true},
        {";#@ line in the body", "C\r\n;#@mine\r\nD\r\n", false, false},
        {"; Ctrl-Z line in the body", "C ;\x1a\r\nD\r\n", false, false},
        {";#@ line among the opening comments", "; t\r\n;#@mine\r\nC\r\n", false, false},
        {"opening comment without a line feed", ";title", false, false},
        {"body opening with a comment", "O4;x\r\nC\r\n", false, false},
        {"packed body opening with a comment", "O4;#x\r\nC\r\n", true, true},
        {"final ;# without a line feed", "C\r\n;#", false, false},
        {"packed final ;# without a line feed", "C ;#", true, false},
        {"natural note then a mark", "CO5#\r\n", false, false},
        {"raised note then a mark", "C#O5#\r\n", false, true},
        {"packed natural note then a + command", "C +4", true, false},
        {"high byte outside a comment then a mark", "\x95#\r\n", false, false},
        // A mark that lands on a natural note, then a second mark or a + command.
        {"E raised, then #", "E+#\r\n", false, false},
        {"C lowered, then -", "c--\r\n", false, false},
        {"E raised, then - (back as F-)", "E#-\r\n", false, false},
        {"B raised, then a + command", "B++4\r\n", false, false},
        {"F lowered, then a + command", "f-+3\r\n", false, false},
        {"E raised alone", "E#\r\n", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(comes_back(c.mdt, c.packed), c.comes_back);
    }
}

// Each spelling the manual's round-trip section gives as an example changes
// on the trip, through the binary, and the manual still gives it.
TEST(RoundTrip, ManualExamplesChange)
{
    const std::string manual = read_file(std::string(QUV_SOURCE_DIR) + "/docs/quv.1");
    std::size_t section = manual.find(".SS Round trips");
    ASSERT_NE(section, std::string::npos);
    const std::string round_trips = manual.substr(section, manual.find("\n.S", section + 1) - section);
    const struct {
        const char* manual;  // as the manual writes it, \- for '-'
        std::string mdt;
        bool packed;
    } examples[] = {
        {"O4;x", "O4;x\r\nC\r\n", false},
        {";title", ";title", false},
        {"CO5#", "CO5#\r\n", false},
        {"C +4", "C +4", true},
        {"E+#", "E+#\r\n", false},
        {"c\\-\\-", "c--\r\n", false},
        {"E#\\-", "E#-\r\n", false},
        {"B++4", "B++4\r\n", false},
        {"f\\-+3", "f-+3\r\n", false},
    };
    for (const auto& e : examples) {
        SCOPED_TRACE(e.mdt);
        EXPECT_NE(round_trips.find(e.manual), std::string::npos) << "the manual no longer gives it";
        EXPECT_FALSE(comes_back(e.mdt, e.packed));
    }
}

}  // namespace
