/*
 * Checks how the arguments of quv become a request, a format to read, option flags and file names.
 * Rows of a table go through parse, which builds an argv around them, and the returned CommandLine
 * is compared field by field. Names settle in stages: parse_command_line sorts the operands,
 * put_output_in_directory or batch_entry joins an input's last component to a directory, and
 * check_names judges the resulting pair, so it has to run after any join. The tests create no
 * files; where a directory matters, they make the join call themselves. The extension written
 * belongs to the other format: reading MDT gives .mdc, reading MDC gives .mdt.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using quv::FileType;
using quv::MDC;
using quv::MDT;
using quv::NONE;

struct ExtensionCase {
    const char* path;
    // The format being read, not the one written, so an MDT row expects .mdc.
    FileType type;
    const char* expected;
};

// The extension runs from the last '.' of the last component, and is appended where there is none.
// So "song.x.y" loses only ".y", and ".hidden" is all extension and becomes ".mdc". In the
// Shift-JIS row "ver.1" 8F 5C, the extension is "1" plus that character, which leaves "ver" and
// gives "ver.mdc"; if the 5C were taken for a separator, the last component would be empty and
// ".mdc" would land after it.
const ExtensionCase extension_cases[] = {
    {"song", MDT, "song.mdc"},
    {"song", MDC, "song.mdt"},
    {"song.mdt", MDT, "song.mdc"},
    {"song.MDC", MDC, "song.mdt"},
    {"song.x.y", MDT, "song.x.mdc"},
    {"song.", MDT, "song.mdc"},
    {".hidden", MDT, ".mdc"},
    {"", MDT, ".mdc"},
    // Only the last component's '.' counts: a dotted directory keeps its name.
    {"my.dir/song", MDT, "my.dir/song.mdc"},
    {"my.dir\\song", MDT, "my.dir\\song.mdc"},
    {"..\\out\\song", MDT, "..\\out\\song.mdc"},
    {"../out/song", MDC, "../out/song.mdt"},
    {"a.b/c.d\\e", MDT, "a.b/c.d\\e.mdc"},
    {"dir.x/", MDT, "dir.x/.mdc"},
    // A drive prefix is not a separator.
    {"A:song", MDT, "A:song.mdc"},
    {"C:\\M\\song.mdt", MDT, "C:\\M\\song.mdc"},
    // In a name that is not valid UTF-8, a 0x5C that is the
    // second byte of a Shift-JIS character (here 8F 5C, 十) is no separator.
    {"ver.1\x8f\x5c", MDT, "ver.mdc"},
    {"\x95\x5c.MDT", MDT, "\x95\x5c.mdc"},
    // Read in pairs from the start: 81 81 is one character, so the 5C after
    // it stands alone.
    {"a.\x81\x81\\s", MDT, "a.\x81\x81\\s.mdc"},
    // A lead byte with no trail byte after it is a character of its own.
    {"x.y\x81 \\song", MDT, "x.y\x81 \\song.mdc"},
    // Valid UTF-8 keeps the old rule: C4 81 is one character, then '\\'.
    {"d.\xc4\x81\\song", MDT, "d.\xc4\x81\\song.mdc"},
    // '/' is always a separator.
    {"a.b\x95/song", MDC, "a.b\x95/song.mdt"},
};

TEST(SetExtension, Cases)
{
    for (const ExtensionCase& c : extension_cases) {
        SCOPED_TRACE(c.path);
        // set_extension edits its string in place, so each row works on a copy and the table stays
        // constant.
        std::string path = c.path;
        quv::set_extension(path, c.type);
        EXPECT_EQ(path, c.expected);
    }
}

TEST(SetExtension, LongNamesAreKeptWhole)
{
    std::string dir(300, 'd');
    // 300 + 1 + 200 + 4 = 505 characters go in, and 505 must come out with only the last letter
    // changed. A fixed buffer shorter than that anywhere on the way would show as a cut name.
    std::string path = dir + "/" + std::string(200, 's') + ".mdt";
    quv::set_extension(path, MDT);
    EXPECT_EQ(path, dir + "/" + std::string(200, 's') + ".mdc");
}

// One command line and what must come of it. A row with any status but ST_OK is compared by status
// alone, so its NONE, empty names and false flags are fillers, not expectations.
struct LineCase {
    const char* why;
    std::vector<const char*> args;  // after the program name
    // The first failure met by parsing followed by check_names; the row does not say which of the
    // two reported it.
    quv::Status status;
    FileType type;  // checked only when status is ST_OK
    const char* in_name;
    const char* out_name;
    bool overwrite, keep_time, packed;
};

// Rows go from usage errors through input types, option letters and output names to pairs of names
// that are refused. Letters are read left to right and the last of -t and -c decides: "-ct" with
// song.x reads MDT and writes song.mdc. Refusals follow from the type in the same way: "-t
// song.mdc" reads MDT, so the default output is song.mdc again, which is the input, hence
// ST_SAME_NAME.
const LineCase line_cases[] = {
    {"no arguments", {}, quv::ST_USAGE, NONE, "", "", false, false, false},
    {"options only", {"-o", "-k"}, quv::ST_USAGE, NONE, "", "", false, false, false},
    {"unknown letter", {"-x", "song.mdt"}, quv::ST_USAGE, NONE, "", "", false, false, false},
    {"upper-case letter", {"-O", "song.mdt"}, quv::ST_USAGE, NONE, "", "", false, false, false},
    {"'--' then nothing", {"--"}, quv::ST_USAGE, NONE, "", "", false, false, false},

    {"extension in any case", {"song.MDT"}, quv::ST_OK, MDT, "song.MDT", "song.mdc", false, false, false},
    {"mdc input", {"song.mdc"}, quv::ST_OK, MDC, "song.mdc", "song.mdt", false, false, false},
    {"mixed case mdc", {"Song.mDc"}, quv::ST_OK, MDC, "Song.mDc", "Song.mdt", false, false, false},
    {"no '.' in the name", {"song"}, quv::ST_UNKNOWN_TYPE, NONE, "", "", false, false, false},
    {"other extension", {"song.txt"}, quv::ST_UNKNOWN_TYPE, NONE, "", "", false, false, false},
    {"extension must match whole", {"song.mdtx"}, quv::ST_UNKNOWN_TYPE, NONE, "", "", false, false, false},
    {"a lone '-' is the input name and has no type", {"-"}, quv::ST_UNKNOWN_TYPE, NONE, "", "", false, false, false},
    {"'--' makes a dashed name the input", {"--", "-k.mdt"}, quv::ST_OK, MDT, "-k.mdt", "-k.mdc", false, false, false},
    {"a dotted directory gives no type", {"my.dir/song"}, quv::ST_UNKNOWN_TYPE, NONE, "", "", false, false, false},

    {"-t without extension", {"-t", "song"}, quv::ST_OK, MDT, "song", "song.mdc", false, false, false},
    {"-c", {"-c", "song.mdc"}, quv::ST_OK, MDC, "song.mdc", "song.mdt", false, false, false},
    {"-t and -c: the later wins", {"-t", "-c", "song.x"}, quv::ST_OK, MDC, "song.x", "song.mdt", false, false, false},
    {"-c then -t in one cluster", {"-ct", "song.x"}, quv::ST_OK, MDT, "song.x", "song.mdc", false, false, false},
    {"-t overrides the extension", {"-t", "song.mdc"}, quv::ST_SAME_NAME, NONE, "", "", false, false, false},
    {"all flags", {"-okp", "-t", "a"}, quv::ST_OK, MDT, "a", "a.mdc", true, true, true},
    {"-p with an MDC input is accepted", {"-p", "song.mdc"}, quv::ST_OK, MDC, "song.mdc", "song.mdt", false, false,
        true},

    {"explicit output name, extension kept", {"song.mdt", "OUT.TXT"}, quv::ST_OK, MDT, "song.mdt", "OUT.TXT", false,
        false, false},
    {"no options after the input name", {"song.mdt", "-o"}, quv::ST_OK, MDT, "song.mdt", "-o", false, false, false},
    {"output directory with '/'", {"song.mdt", "out/"}, quv::ST_OK, MDT, "song.mdt", "out/song.mdc", false, false,
        false},
    {"output directory with '\\'", {"song.mdt", "out\\"}, quv::ST_OK, MDT, "song.mdt", "out\\song.mdc", false, false,
        false},
    {"only the input's last component joins the directory", {"in/sub/song.mdt", "out/"}, quv::ST_OK, MDT,
        "in/sub/song.mdt", "out/song.mdc", false, false, false},
    {"DOS names", {"C:\\M\\song.mdt", "D:\\X\\"}, quv::ST_OK, MDT, "C:\\M\\song.mdt", "D:\\X\\song.mdc", false, false,
        false},
    {"mixed separators", {"a\\b/song.mdc", "x/y\\"}, quv::ST_OK, MDC, "a\\b/song.mdc", "x/y\\song.mdt", false, false,
        false},
    {"a dotted parent directory does not take the extension", {"-t", "song", "..\\out\\"}, quv::ST_OK, MDT, "song",
        "..\\out\\song.mdc", false, false, false},
    {"the same with '/'", {"-t", "song", "../out/"}, quv::ST_OK, MDT, "song", "../out/song.mdc", false, false, false},
    {"a dotted directory in the input name", {"-t", "my.dir/song"}, quv::ST_OK, MDT, "my.dir/song", "my.dir/song.mdc",
        false, false, false},
    {"a bare drive is a file name, not a directory", {"song.mdt", "A:"}, quv::ST_OK, MDT, "song.mdt", "A:", false,
        false, false},
    {"input with a drive prefix, output directory", {"A:song.mdt", "out/"}, quv::ST_OK, MDT, "A:song.mdt",
        "out/A:song.mdc", false, false, false},
    {"an empty output argument is a file name", {"song.mdt", ""}, quv::ST_OK, MDT, "song.mdt", "", false, false, false},
    {"the root as output directory", {"song.mdt", "/"}, quv::ST_OK, MDT, "song.mdt", "/song.mdc", false, false, false},
    // 95 5C (表) ends the name, but is no separator.
    {"a Shift-JIS output name is a file name", {"song.mdt", "\x95\x5c"}, quv::ST_OK, MDT, "song.mdt", "\x95\x5c", false,
        false, false},
    {"a Shift-JIS input's last component is whole", {"\x83\x5c\x83\x69.MDT", "out/"}, quv::ST_OK, MDT,
        "\x83\x5c\x83\x69.MDT", "out/\x83\x5c\x83\x69.mdc", false, false, false},
    {"a Shift-JIS directory ends in a real separator", {"\x83\x5c\x5c\x95\x5c.MDT", "\x83\x5c\\"}, quv::ST_OK, MDT,
        "\x83\x5c\x5c\x95\x5c.MDT", "\x83\x5c\\\x95\x5c.mdc", false, false, false},

    {"same name ignoring case", {"SONG.MDT", "song.mdt"}, quv::ST_SAME_NAME, NONE, "", "", false, false, false},
    {"same name through an output directory", {"-t", "d/song.mdc", "D/"}, quv::ST_SAME_NAME, NONE, "", "", false, false,
        false},
    {"same name, exact", {"-c", "a/b.x", "A/B.X"}, quv::ST_SAME_NAME, NONE, "", "", false, false, false},
    {"only case is ignored, not spelling", {"-c", "song.mdt", "./song.mdt"}, quv::ST_OK, MDC, "song.mdt", "./song.mdt",
        false, false, false},

    // An output named with the extension of the format being read.
    {"a glob over two scores", {"-o", "etude.mdt", "gavotte.mdt"}, quv::ST_CANT_OPEN_OUT, NONE, "", "", false, false,
        false},
    {"the old extension in any case", {"song.mdt", "out/OLD.MdT"}, quv::ST_CANT_OPEN_OUT, NONE, "", "", false, false,
        false},
    {"MDC read, .mdc written", {"song.mdc", "other.mdc"}, quv::ST_CANT_OPEN_OUT, NONE, "", "", false, false, false},
    {"the type from -t, not from the input's name", {"-t", "song.x", "out.mdt"}, quv::ST_CANT_OPEN_OUT, NONE, "", "",
        false, false, false},
    {"a last component that is only the extension", {"song.mdt", ".mdt"}, quv::ST_CANT_OPEN_OUT, NONE, "", "", false,
        false, false},
    {"same name wins over the old extension", {"-t", "song.mdt", "SONG.mdt"}, quv::ST_SAME_NAME, NONE, "", "", false,
        false, false},
    {"only the last component counts", {"song.mdt", "old.mdt/new"}, quv::ST_OK, MDT, "song.mdt", "old.mdt/new", false,
        false, false},
    {"the new format's extension is fine", {"-c", "song.mdc", "x.mdt"}, quv::ST_OK, MDC, "song.mdc", "x.mdt", false,
        false, false},
    {"an extension that only begins like it", {"song.mdt", "x.mdtx"}, quv::ST_OK, MDT, "song.mdt", "x.mdtx", false,
        false, false},
};

// The command line of quv with these arguments after the program's name.
quv::CommandLine parse(const std::vector<const char*>& args)
{
    std::vector<const char*> argv = {"quv"};
    argv.insert(argv.end(), args.begin(), args.end());
    // Counted before the null pointer is added, since argc leaves the terminator out: for {"-t",
    // "song"} argc is 3 while argv holds 4 pointers.
    int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);
    // argv dies on return, but the texts it points to are the tables' string literals, so any view
    // of them kept in the result stays valid.
    return quv::parse_command_line(argc, argv.data());
}

TEST(ParseCommandLine, Cases)
{
    for (const LineCase& c : line_cases) {
        SCOPED_TRACE(c.why);
        quv::CommandLine line = parse(c.args);
        // Holds for failing rows too: a usage error is still a request to convert.
        EXPECT_EQ(line.request, quv::Request::CONVERT);
        // Names are checked only on a line that parsed; otherwise the parser's own error is the
        // result and must not be replaced by a verdict on names that may never have been set.
        quv::Status status = line.status == quv::ST_OK ? quv::check_names(line) : line.status;
        EXPECT_EQ(status, c.status);
        if (c.status != quv::ST_OK)
            continue;
        EXPECT_EQ(line.type, c.type);
        EXPECT_EQ(line.in_name, c.in_name);
        EXPECT_EQ(line.out_name, c.out_name);
        EXPECT_EQ(line.overwrite, c.overwrite);
        EXPECT_EQ(line.keep_time, c.keep_time);
        EXPECT_EQ(line.packed, c.packed);
    }
}

// Three or more operands: every one but the last is an input, and the last
// names the output directory; whether it does is found on disk by the driver.
TEST(ParseCommandLine, SeveralInputsAndAnOutputDirectory)
{
    // A batch row needs no status or type: each one must parse as ST_OK, and types are settled
    // later, input by input.
    struct BatchCase {
        const char* why;
        std::vector<const char*> args;
        std::vector<std::string_view> inputs;
        const char* out_dir;
    };
    // Options and a leading "--" are taken off before operands are counted. In {"song.mdt", "-p",
    // "out/"} option reading has stopped at the first input, so "-p" counts as the second of three
    // operands and is an input.
    const BatchCase cases[] = {
        {"a glob over three scores", {"-o", "etude.mdt", "gavotte.mdt", "menuet.mdt"}, {"etude.mdt", "gavotte.mdt"},
            "menuet.mdt"},
        {"types are the inputs' own matter", {"song", "a", "b"}, {"song", "a"}, "b"},
        {"'--' then three operands", {"--", "a.mdt", "b.mdc", "c"}, {"a.mdt", "b.mdc"}, "c"},
        {"an option after the first input is an input", {"song.mdt", "-p", "out/"}, {"song.mdt", "-p"}, "out/"},
        {"the same input twice", {"a.mdt", "a.mdt", "out/"}, {"a.mdt", "a.mdt"}, "out/"},
    };
    for (const BatchCase& c : cases) {
        SCOPED_TRACE(c.why);
        quv::CommandLine line = parse(c.args);
        EXPECT_EQ(line.status, quv::ST_OK);
        // Order and duplicates count: {"a.mdt", "a.mdt", "out/"} must keep both inputs.
        EXPECT_EQ(line.inputs, c.inputs);
        // The directory stays as typed, with its separator ("out/") or without one ("b").
        EXPECT_EQ(line.out_dir, c.out_dir);
        // The single-input name stays empty in a batch; batch_entry supplies the names for each
        // input.
        EXPECT_EQ(line.in_name, "");
    }
}

// Each input of a batch is named as `quv [options] input out_dir` names it.
TEST(BatchEntry, NamesEachInputInTheDirectory)
{
    const char* argv[] = {"quv", "-p", "in/a.MDT", "b.mdc", "c.txt", "\x95\x5c.MDT", "out", nullptr};
    // 7 is the program name, one option, four inputs and the directory; the closing null is not
    // counted.
    quv::CommandLine line = quv::parse_command_line(7, argv);
    // Stops the test here on a wrong count, because inputs[0] to inputs[3] are indexed below.
    ASSERT_EQ(line.inputs.size(), 4u);
    // The entry takes the batch's options and gets its own type and names. From "in/a.MDT" only
    // "a.MDT" is kept, its extension becomes .mdc, and '/' goes between because "out" has no
    // separator of its own: "out/a.mdc".
    quv::CommandLine a = quv::batch_entry(line, line.inputs[0], '/');
    EXPECT_EQ(a.status, quv::ST_OK);
    EXPECT_TRUE(a.packed);
    EXPECT_EQ(a.type, MDT);
    EXPECT_EQ(a.out_name, "out/a.mdc");
    // The name was built by a join, so it no longer counts as the output argument the user typed.
    EXPECT_FALSE(a.out_as_typed);
    quv::CommandLine b = quv::batch_entry(line, line.inputs[1], '/');
    EXPECT_EQ(b.type, MDC);
    EXPECT_EQ(b.out_name, "out/b.mdt");
    // An input of unknown type fails in its own entry only; the line it came from parsed, and the
    // other inputs still get their names.
    EXPECT_EQ(quv::batch_entry(line, line.inputs[2], '/').status, quv::ST_UNKNOWN_TYPE);
    // The 5C after 95 is half of a character, so the input is one whole component. The only
    // separator in the result is the '\\' passed in.
    EXPECT_EQ(quv::batch_entry(line, line.inputs[3], '\\').out_name, "out\\\x95\x5c.mdc");
}

// The answers agree with line_cases, where "out/" and "out\\" name directories while "" and 95 5C
// are file names.
TEST(EndsInSeparator, Cases)
{
    EXPECT_TRUE(quv::ends_in_separator("out/"));
    EXPECT_TRUE(quv::ends_in_separator("out\\"));
    EXPECT_TRUE(quv::ends_in_separator("/"));
    // An empty name has no last character to look at, and the answer is no.
    EXPECT_FALSE(quv::ends_in_separator(""));
    EXPECT_FALSE(quv::ends_in_separator("out"));
    // 95 5C is 表; 83 5C 5C is ソ and then a separator.
    EXPECT_FALSE(quv::ends_in_separator("\x95\x5c"));
    EXPECT_TRUE(quv::ends_in_separator("\x83\x5c\x5c"));
    // '/' is 0x2F, below the range of Shift-JIS trail bytes, which starts at 0x40, so it cannot be
    // the second half of a character.
    EXPECT_TRUE(quv::ends_in_separator("\x95\x5c/"));
    // Valid UTF-8 (C4 81, ā) keeps the old rule.
    EXPECT_TRUE(quv::ends_in_separator("\xc4\x81\\"));
}

TEST(ParseCommandLine, HelpAndVersionOnlyAsTheFirstArgument)
{
    struct RequestCase {
        std::vector<const char*> args;
        quv::Request request;
        // The parser's status alone; check_names is not called in this test.
        quv::Status status;
    };
    // After --help in first place the rest is not judged, so three further operands do no harm.
    // "--HELP" alone ends in ST_USAGE, as a bare "--" does in line_cases. After song.mdt,
    // "--version" is simply the output name.
    const RequestCase cases[] = {
        {{"--help"}, quv::Request::HELP, quv::ST_OK},
        {{"--version"}, quv::Request::VERSION, quv::ST_OK},
        {{"--help", "song.mdt", "a", "b"}, quv::Request::HELP, quv::ST_OK},
        // Anywhere else, or spelt otherwise, it is an argument that begins with "--".
        {{"-o", "--help"}, quv::Request::CONVERT, quv::ST_USAGE},
        {{"--HELP"}, quv::Request::CONVERT, quv::ST_USAGE},
        {{"--helpx", "song.mdt"}, quv::Request::CONVERT, quv::ST_OK},
        {{"song.mdt", "--version"}, quv::Request::CONVERT, quv::ST_OK},
    };
    for (const RequestCase& c : cases) {
        // Each row needs at least one argument, since args[0] is read here without a check.
        SCOPED_TRACE(c.args[0]);
        quv::CommandLine line = parse(c.args);
        EXPECT_EQ(line.request, c.request);
        EXPECT_EQ(line.status, c.status);
    }
}

TEST(ParseCommandLine, ExistingDirectoryAsOutput)
{
    // What the driver does once the output argument turns out to be a directory.
    const char* argv[] = {"quv", "-t", "in/song", "out", nullptr};
    quv::CommandLine line = quv::parse_command_line(4, argv);
    ASSERT_EQ(line.status, quv::ST_OK);
    // "out" has no trailing separator, so the parser takes it for a file name and marks it as
    // typed; the flag tells it apart from a name already joined to a directory.
    EXPECT_TRUE(line.out_as_typed);
    // Changes the line in place: the last component of "in/song" is "song", which becomes
    // "song.mdc" behind "out" and the given separator.
    quv::put_output_in_directory(line, '/');
    EXPECT_EQ(line.out_name, "out/song.mdc");
    EXPECT_FALSE(line.out_as_typed);

    // The names are checked after the join: a directory named like a score is fine.
    const char* dotted[] = {"quv", "song.mdt", "old.mdt", nullptr};
    line = quv::parse_command_line(3, dotted);
    // Before the join "old.mdt" is a file name with the extension of the format being read, so it
    // is refused. Checking at this point would wrongly reject a directory of that name.
    EXPECT_EQ(quv::check_names(line), quv::ST_CANT_OPEN_OUT);
    quv::put_output_in_directory(line, '/');
    EXPECT_EQ(line.out_name, "old.mdt/song.mdc");
    // The last component is now "song.mdc", and the dotted directory in front of it no longer
    // matters.
    EXPECT_EQ(quv::check_names(line), quv::ST_OK);
}

TEST(ParseCommandLine, LongNamesAreNotTruncated)
{
    // Well past the old 127-character buffers, in both the input and the joined output.
    std::string in_name = std::string(150, 'i') + "/" + std::string(150, 's') + ".mdt";
    // The trailing '/' makes the parser do the join itself, without put_output_in_directory.
    std::string out_dir = std::string(200, 'o') + "/";
    // The pointers lead into in_name and out_dir, which must stay alive and unchanged as long as
    // line is used.
    const char* argv[] = {"quv", in_name.c_str(), out_dir.c_str(), nullptr};
    quv::CommandLine line = quv::parse_command_line(3, argv);
    ASSERT_EQ(line.status, quv::ST_OK);
    EXPECT_EQ(line.in_name, in_name);
    // 201 characters of directory, 150 of name and 4 of extension make 355; the 150-character
    // directory of the input is dropped.
    EXPECT_EQ(line.out_name, out_dir + std::string(150, 's') + ".mdc");
}

}  // namespace
