// Several inputs into one directory, and Shift-JIS names whose second
// byte is 0x5C, as a table of runs of the real binary in the form of
// tests/cli_cases.h; cli_test.cpp runs it beside that table, under Wine too.
#pragma once

#include <string>
#include <vector>

#include "cli_cases.h"

namespace quv::test {

namespace batch_data {

using namespace cli_data;

// A second score, so that which input an output came from shows.
inline const std::string OTHER_MDT = "G\r\n";
inline const std::string OTHER_MDC = SIGNATURE + "\xc7\r\n";

// Shift-JIS names, each character's second byte 0x5C: ソ 83 5C, 表 95 5C, 能 94 5C.
inline const std::string SO = "\x83\x5c";
inline const std::string HYO = "\x95\x5c";
inline const std::string NO = "\x94\x5c";
inline const std::string SONATA = SO + "\x83\x69\x83\x5e";  // ソナタ
// ア 83 41 and チ 83 61: second bytes that would be 'A' and 'a' as letters.
inline const std::string KA_A = "\x83\x41";
inline const std::string KA_CHI = "\x83\x61";

}  // namespace batch_data

inline const std::vector<CliCase>& batch_cases()
{
    using namespace batch_data;
    const Entry a = file("a.mdt", MDT_SCORE);
    const Entry b = file("b.mdc", MDC_SCORE);
    const Entry song = file("song.mdt", MDT_SCORE);
    const Entry out = dir("out");
    static const std::vector<CliCase> cases = {
        // Each input in turn, into the directory.
        {"several_inputs_into_a_directory", {"a.mdt", "b.mdc", "out/"}, {a, b, out}, "",
            progress("a.mdt", "out/a.mdc") + progress("b.mdc", "out/b.mdt"), "", 0,
            {file("out/a.mdc", MDC_SCORE), file("out/b.mdt", MDT_BACK)}},
        {"options_apply_to_every_input", {"-p", "a.mdt", "in/c.mdt", "out/"}, {a, file("in/c.mdt", MDT_SCORE), out}, "",
            progress("a.mdt", "out/a.mdc") + progress("in/c.mdt", "out/c.mdc"), "", 0,
            {file("out/a.mdc", MDC_PACKED), file("out/c.mdc", MDC_PACKED)}},
        {"type_options_apply_to_every_input", {"-t", "one", "two.txt", "out/"},
            {file("one", MDT_SCORE), file("two.txt", OTHER_MDT), out}, "",
            progress("one", "out/one.mdc", Format::MDT) + progress("two.txt", "out/two.mdc", Format::MDT), "", 0,
            {file("out/one.mdc", MDC_SCORE), file("out/two.mdc", OTHER_MDC)}},
        {"existing_directory_without_separator", {"a.mdt", "b.mdc", "out"}, {a, b, out}, "",
            progress("a.mdt", "out/a.mdc") + progress("b.mdc", "out/b.mdt"), "", 0,
            {file("out/a.mdc", MDC_SCORE), file("out/b.mdt", MDT_BACK)}, POSIX_ONLY},
        {"directory_through_a_symlink", {"a.mdt", "b.mdc", "link"}, {a, b, out, symlink("link", "out")}, "",
            progress("a.mdt", "link/a.mdc") + progress("b.mdc", "link/b.mdt"), "", 0,
            {file("out/a.mdc", MDC_SCORE), file("out/b.mdt", MDT_BACK)}, NEEDS_SYMLINK | POSIX_ONLY},

        // The last operand names no directory: usage, nothing opened.
        {"last_operand_a_file_is_usage", {"-o", "a.mdt", "song.mdt", "c.mdc"}, {a, song, file("c.mdc", OLD)}, "", USAGE,
            "", 1, {}},
        {"last_operand_missing_is_usage", {"a.mdt", "missing.mdt", "nowhere"}, {a}, "", USAGE, "", 1, {}},
        {"empty_last_operand_is_usage", {"a.mdt", "song.mdt", ""}, {a, song}, "", USAGE, "", 1, {}},
        // 95 5C is 表, not a name ending in '\'.
        {"shift_jis_last_operand_is_no_directory_form", {"a.mdt", "song.mdt", HYO}, {a, song}, "", USAGE, "", 1, {},
            POSIX_ONLY},
        // Ending in a separator is enough: each input fails as it would alone.
        {"missing_directory_form_fails_each", {"a.mdt", "song.mdt", "nowhere/"}, {a, song}, "", "",
            message("a.mdt", words::CANT_OPEN_OUT) + message("song.mdt", words::CANT_OPEN_OUT), 4, {}},

        // A failure does not stop the rest; the first failure's status.
        {"failures_named_and_the_rest_go_on",
            {"missing.mdt", "dir.mdt", "song.txt", "good.mdt", "keep.mdt", "repl.mdt", "isdir.mdt", "after.mdt",
                "out/"},
            {dir("dir.mdt"), file("song.txt", MDT_SCORE), file("good.mdt", MDT_SCORE), file("keep.mdt", MDT_SCORE),
                file("repl.mdt", MDT_SCORE), file("isdir.mdt", MDT_SCORE), file("after.mdt", OTHER_MDT), out,
                file("out/keep.mdc", OLD), file("out/repl.mdc", OLD), dir("out/isdir.mdc")},
            "ny",
            progress("good.mdt", "out/good.mdc") + question("out/keep.mdc") + question("out/repl.mdc") +
                progress("repl.mdt", "out/repl.mdc") + question("out/isdir.mdc") +
                progress("after.mdt", "out/after.mdc"),
            message("missing.mdt", words::CANT_OPEN_IN) + message("dir.mdt", words::CANT_OPEN_IN) +
                message("song.txt", words::UNKNOWN_TYPE) + message("isdir.mdt", words::USER_ABORT),
            2, {file("out/good.mdc", MDC_SCORE), file("out/repl.mdc", MDC_SCORE), file("out/after.mdc", OTHER_MDC)}},
        {"failures_with_overwrite", {"-o", "good.mdt", "isdir.mdt", "full.mdt", "last.mdt", "out/"},
            {file("good.mdt", MDT_SCORE), file("isdir.mdt", MDT_SCORE), file("full.mdt", MDT_SCORE),
                file("last.mdt", OTHER_MDT), out, dir("out/isdir.mdc"), symlink("out/full.mdc", "/dev/full")},
            "", progress("good.mdt", "out/good.mdc") + started("full.mdt") + progress("last.mdt", "out/last.mdc"),
            message("isdir.mdt", words::CANT_OPEN_OUT) + message("full.mdt", words::WRITE_ERROR), 4,
            {file("out/good.mdc", MDC_SCORE), file("out/last.mdc", OTHER_MDC)}, NEEDS_SYMLINK | NEEDS_DEV_FULL},
        {"first_failure_gives_the_status", {"a.mdt", "song.txt", "missing.mdt", "out/"},
            {a, file("song.txt", MDT_SCORE), out}, "", progress("a.mdt", "out/a.mdc"),
            message("song.txt", words::UNKNOWN_TYPE) + message("missing.mdt", words::CANT_OPEN_IN), 3,
            {file("out/a.mdc", MDC_SCORE)}},
        // ./a.mdt is the input itself.
        {"names_checked_as_alone", {"-c", "a.mdt", "b.mdc", "./"}, {a, b}, "", progress("b.mdc", "./b.mdt"),
            message("a.mdt", words::SAME_NAME), 6, {file("b.mdt", MDT_BACK)}},
        // Into a pipe the name goes byte for byte, as in the progress line.
        {"message_names_the_input_as_typed", {"a\x1b.mdt", "./in//b.mdt", "out/"}, {out}, "", "",
            message("a\x1b.mdt", words::CANT_OPEN_IN) + message("./in//b.mdt", words::CANT_OPEN_IN), 2, {}, POSIX_ONLY},

        // Standard input answers each question in turn; once it has ended,
        // every later question ends at once.
        {"answers_in_turn_then_end_of_input", {"a.mdt", "c.mdt", "d.mdt", "e.mdt", "out/"},
            {a, file("c.mdt", MDT_SCORE), file("d.mdt", MDT_SCORE), file("e.mdt", MDT_SCORE), out,
                file("out/a.mdc", OLD), file("out/c.mdc", OLD), file("out/d.mdc", OLD), file("out/e.mdc", OLD)},
            "xyN",
            question("out/a.mdc") + progress("a.mdt", "out/a.mdc") + question("out/c.mdc") + question("out/d.mdc") +
                question("out/e.mdc"),
            message("d.mdt", words::USER_ABORT) + message("e.mdt", words::USER_ABORT), 5,
            {file("out/a.mdc", MDC_SCORE)}},
        {"declined_inputs_are_no_failure", {"a.mdt", "c.mdt", "out/"},
            {a, file("c.mdt", MDT_SCORE), out, file("out/a.mdc", OLD), file("out/c.mdc", OLD)}, "nn",
            question("out/a.mdc") + question("out/c.mdc"), "", 0, {}},

        // No output is written twice by one run.
        {"same_input_twice", {"-o", "a.mdt", "a.mdt", "out/"}, {a, out}, "", progress("a.mdt", "out/a.mdc"),
            message("a.mdt", words::CANT_OPEN_OUT), 4, {file("out/a.mdc", MDC_SCORE)}},
        // Not even asked about: this run made that file.
        {"same_input_twice_asks_nothing", {"a.mdt", "a.mdt", "out/"}, {a, out}, "y", progress("a.mdt", "out/a.mdc"),
            message("a.mdt", words::CANT_OPEN_OUT), 4, {file("out/a.mdc", MDC_SCORE)}},
        {"two_inputs_one_output_name_ignoring_case", {"-o", "a.mdt", "A.mdt", "out/"},
            {a, file("A.mdt", OTHER_MDT), out}, "", progress("a.mdt", "out/a.mdc"),
            message("A.mdt", words::CANT_OPEN_OUT), 4, {file("out/a.mdc", MDC_SCORE)}, POSIX_ONLY},
        {"two_inputs_one_output_name_by_extension", {"-o", "a.mdt", "a.MDT", "out/"},
            {a, file("a.MDT", OTHER_MDT), out}, "", progress("a.mdt", "out/a.mdc"),
            message("a.MDT", words::CANT_OPEN_OUT), 4, {file("out/a.mdc", MDC_SCORE)}, POSIX_ONLY},
        {"two_inputs_from_two_directories", {"-o", "x/a.mdt", "y/a.mdt", "out/"},
            {file("x/a.mdt", MDT_SCORE), file("y/a.mdt", OTHER_MDT), out}, "", progress("x/a.mdt", "out/a.mdc"),
            message("y/a.mdt", words::CANT_OPEN_OUT), 4, {file("out/a.mdc", MDC_SCORE)}},
        // out/b.mdc leads to out/a.mdc, written just before: the same file.
        {"two_inputs_one_output_file", {"-o", "a.mdt", "b.mdt", "out/"},
            {a, file("b.mdt", OTHER_MDT), out, symlink("out/b.mdc", "a.mdc")}, "", progress("a.mdt", "out/a.mdc"),
            message("b.mdt", words::CANT_OPEN_OUT), 4, {file("out/a.mdc", MDC_SCORE)}, NEEDS_SYMLINK | POSIX_ONLY},
        // What was not written may be written by a later input.
        {"declined_output_is_not_written", {"a.mdt", "A.mdt", "out/"},
            {a, file("A.mdt", OTHER_MDT), out, file("out/a.mdc", OLD)}, "n",
            question("out/a.mdc") + progress("A.mdt", "out/A.mdc"), "", 0, {file("out/A.mdc", OTHER_MDC)}, POSIX_ONLY},

        // In a batch: 表 and 能 no longer both give out/.mdc.
        {"shift_jis_names_into_one_directory", {"-o", HYO + ".MDT", NO + ".MDT", "out/"},
            {file(HYO + ".MDT", MDT_SCORE), file(NO + ".MDT", OTHER_MDT), out}, "",
            progress(HYO + ".MDT", "out/" + HYO + ".mdc") + progress(NO + ".MDT", "out/" + NO + ".mdc"), "", 0,
            {file("out/" + HYO + ".mdc", MDC_SCORE), file("out/" + NO + ".mdc", OTHER_MDC)}, POSIX_ONLY},

        // Two characters whose second bytes differ only as 'A' and 'a' are
        // two names, not one name in two cases.
        {"shift_jis_names_differing_in_a_letter_like_byte", {"-o", KA_A + ".MDT", KA_CHI + ".MDT", "out/"},
            {file(KA_A + ".MDT", MDT_SCORE), file(KA_CHI + ".MDT", OTHER_MDT), out}, "",
            progress(KA_A + ".MDT", "out/" + KA_A + ".mdc") + progress(KA_CHI + ".MDT", "out/" + KA_CHI + ".mdc"), "",
            0, {file("out/" + KA_A + ".mdc", MDC_SCORE), file("out/" + KA_CHI + ".mdc", OTHER_MDC)}, POSIX_ONLY},

        // In one run: the table of names. A '\' in a name is an
        // ordinary character to Linux: such a file lies in the run's directory.
        {"name_shift_jis_input_into_directory", {SONATA + ".MDT", "out/"}, {file(SONATA + ".MDT", MDT_SCORE), out}, "",
            progress(SONATA + ".MDT", "out/" + SONATA + ".mdc"), "", 0, {file("out/" + SONATA + ".mdc", MDC_SCORE)},
            POSIX_ONLY},
        {"name_shift_jis_input_would_be_hidden", {HYO + ".MDT", "out/"}, {file(HYO + ".MDT", MDT_SCORE), out}, "",
            progress(HYO + ".MDT", "out/" + HYO + ".mdc"), "", 0, {file("out/" + HYO + ".mdc", MDC_SCORE)}, POSIX_ONLY},
        {"name_shift_jis_input_without_output", {SO + ".mdt"}, {file(SO + ".mdt", MDT_SCORE)}, "",
            progress(SO + ".mdt", SO + ".mdc"), "", 0, {file(SO + ".mdc", MDC_SCORE)}, POSIX_ONLY},
        {"name_shift_jis_output_argument_is_a_file", {"song.mdt", HYO}, {song}, "", progress("song.mdt", HYO), "", 0,
            {file(HYO, MDC_SCORE)}, POSIX_ONLY},
        {"name_shift_jis_then_a_separator_is_a_directory_form", {"song.mdt", SO + "\\"}, {song}, "",
            progress("song.mdt", SO + "\\song.mdc"), "", 0, {file(SO + "\\song.mdc", MDC_SCORE)}, POSIX_ONLY},
        {"name_shift_jis_directory_part_with_backslash", {SO + "\\" + HYO + ".MDT", "out/"},
            {file(SO + "\\" + HYO + ".MDT", MDT_SCORE), out}, "",
            progress(SO + "\\" + HYO + ".MDT", "out/" + HYO + ".mdc"), "", 0, {file("out/" + HYO + ".mdc", MDC_SCORE)},
            POSIX_ONLY},
        {"name_shift_jis_directory_part_with_slash", {HYO + "/" + NO + ".MDT"},
            {file(HYO + "/" + NO + ".MDT", MDT_SCORE)}, "", progress(HYO + "/" + NO + ".MDT", HYO + "/" + NO + ".mdc"),
            "", 0, {file(HYO + "/" + NO + ".mdc", MDC_SCORE)}, POSIX_ONLY},
        {"name_shift_jis_output_directory", {"song.mdt", HYO + "/"}, {song, dir(HYO)}, "",
            progress("song.mdt", HYO + "/song.mdc"), "", 0, {file(HYO + "/song.mdc", MDC_SCORE)}, POSIX_ONLY},
        // set_extension: the '.' before 表 is in the last component.
        {"name_shift_jis_extension_replaced", {"-t", "a." + HYO}, {file("a." + HYO, MDT_SCORE)}, "",
            progress("a." + HYO, "a.mdc", Format::MDT), "", 0, {file("a.mdc", MDC_SCORE)}, POSIX_ONLY},
        // An output named like the input's format is still refused.
        {"name_shift_jis_output_with_old_extension", {"song.mdt", HYO + ".mdt"}, {song}, "", "", CANT_OPEN_OUT, 4, {},
            POSIX_ONLY},
        // Valid UTF-8 keeps the old rule: C3 A9 is é, C4 81 is ā, then '\'.
        {"name_utf8_backslash_separates_the_input", {"\xc3\xa9\\song.mdt", "out/"},
            {file("\xc3\xa9\\song.mdt", MDT_SCORE), out}, "", progress("\xc3\xa9\\song.mdt", "out/song.mdc"), "", 0,
            {file("out/song.mdc", MDC_SCORE)}, POSIX_ONLY},
        {"name_utf8_backslash_is_a_directory_form", {"song.mdt", "\xc4\x81\\"}, {song}, "",
            progress("song.mdt", "\xc4\x81\\song.mdc"), "", 0, {file("\xc4\x81\\song.mdc", MDC_SCORE)}, POSIX_ONLY},
        // A lead byte with no trail byte after it does not hide the '\'.
        {"name_lead_byte_alone", {"x\x81 \\song.mdt", "out/"}, {file("x\x81 \\song.mdt", MDT_SCORE), out}, "",
            progress("x\x81 \\song.mdt", "out/song.mdc"), "", 0, {file("out/song.mdc", MDC_SCORE)}, POSIX_ONLY},
        {"name_ascii_backslash_separates", {"in\\song.mdt", "out/"}, {file("in\\song.mdt", MDT_SCORE), out}, "",
            progress("in\\song.mdt", "out/song.mdc"), "", 0, {file("out/song.mdc", MDC_SCORE)}, POSIX_ONLY},
        {"name_ascii_directory", {"in/song.mdt", "out/"}, {file("in/song.mdt", MDT_SCORE), out}, "",
            progress("in/song.mdt", "out/song.mdc"), "", 0, {file("out/song.mdc", MDC_SCORE)}},
    };
    return cases;
}

}  // namespace quv::test
