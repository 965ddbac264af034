// The command-line behaviour of quv as a table of runs of the real binary.
// Plain data, so that any runner (the native one in cli_test.cpp, or one that
// drives another build through QUV_TEST_COMMAND) checks the same cases.
//
// A case runs quv with `args` in a fresh temporary directory that is its
// working directory; every name is relative to it. `before` is laid out
// first, `stdin_bytes` is fed on a pipe (closed at once when empty), and
// afterwards stdout, stderr and the exit status must match exactly. `after`
// lists only what the run changes; every entry of `before` that it does not
// name must be left exactly as it was, and no other file may appear.
// Console text is given with the LF line ends of this host; a runner for a
// build whose console writes CR LF converts before comparing.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cli_texts.h"

namespace quv::test {

enum class EntryKind {
    FILE,      // bytes: the content
    DIR,       // a directory (bytes unused)
    SYMLINK,   // bytes: the link's target, as given to symlink()
    HARDLINK,  // bytes: the existing file it is another name for (before only)
    ABSENT,    // nothing by that name (after only)
};

struct Entry {
    EntryKind kind;
    std::string name;
    std::string bytes;
};

// What a case needs beyond plain files and directories; a runner on a host
// without it skips the case.
enum Needs : unsigned {
    PORTABLE = 0,
    NEEDS_SYMLINK = 1u << 0,
    NEEDS_HARDLINK = 1u << 1,
    NEEDS_DEV_FULL = 1u << 2,  // a symbolic link to /dev/full
    NEEDS_PROC_MEM = 1u << 3,  // /proc/self/mem, a file whose first read fails
    // Holds only on POSIX: quv.exe joins a directory found on disk and a name
    // with '\', and Windows has no /dev/stdout nor control bytes in names.
    // Wine also hides a link that leads nowhere from every Windows call, so
    // quv.exe takes it for a free name there (Windows itself shows the link).
    POSIX_ONLY = 1u << 4,
};

struct CliCase {
    const char* name;  // a C identifier, used as the test's name
    std::vector<std::string> args;
    std::vector<Entry> before;
    std::string stdin_bytes;
    std::string out;
    std::string err;
    int status;
    std::vector<Entry> after;
    unsigned needs = PORTABLE;
};

namespace cli_data {

// The texts quv prints: VERSION, USAGE, the messages, question(), progress().
using namespace texts;

inline const std::string SIGNATURE = ";\x1a\r\n;#@QVCMDT01>\r\n";

// A small DOS-style score and what it becomes.
inline const std::string MDT_SCORE = "; tune\r\nT120 L8 C4 D\r\n";
inline const std::string MDC_SCORE = "; tune\r\n" + SIGNATURE +
                                     "T120 L8 \xc0"
                                     "4 \xc2"
                                     "\r\n";
inline const std::string MDC_PACKED = SIGNATURE + "T120L8\xc0\xc2";
inline const std::string MDT_BACK = "; tune\r\nT120 L8 O5C4 D\r\n";

inline const std::string OLD = "old bytes\n";

inline Entry file(std::string name, std::string bytes) { return {EntryKind::FILE, std::move(name), std::move(bytes)}; }
inline Entry dir(std::string name) { return {EntryKind::DIR, std::move(name), {}}; }
inline Entry symlink(std::string name, std::string target)
{
    return {EntryKind::SYMLINK, std::move(name), std::move(target)};
}
inline Entry hardlink(std::string name, std::string existing)
{
    return {EntryKind::HARDLINK, std::move(name), std::move(existing)};
}
inline Entry absent(std::string name) { return {EntryKind::ABSENT, std::move(name), {}}; }

}  // namespace cli_data

inline const std::vector<CliCase>& cli_cases()
{
    using namespace cli_data;
    const Entry score = file("song.mdt", MDT_SCORE);
    static const std::vector<CliCase> cases = {
        // Usage: text on stdout only, status 1, nothing converted.
        {"usage_without_arguments", {}, {}, "", USAGE, "", 1, {}},
        {"usage_with_options_only", {"-o", "-k"}, {}, "", USAGE, "", 1, {}},
        {"usage_on_unknown_letter", {"-x", "song.mdt"}, {score}, "", USAGE, "", 1, {}},
        {"usage_on_upper_case_letter", {"-O", "song.mdt"}, {score}, "", USAGE, "", 1, {}},
        {"usage_on_unknown_letter_in_cluster", {"-okx", "song.mdt"}, {score}, "", USAGE, "", 1, {}},
        {"usage_after_double_dash_alone", {"-t", "--"}, {}, "", USAGE, "", 1, {}},

        // The ordinary runs and the progress line.
        {"mdt_to_mdc", {"song.mdt"}, {score}, "", progress("song.mdt", "song.mdc"), "", 0,
            {file("song.mdc", MDC_SCORE)}},
        {"mdt_to_mdc_packed", {"-p", "song.mdt"}, {score}, "", progress("song.mdt", "song.mdc"), "", 0,
            {file("song.mdc", MDC_PACKED)}},
        {"mdc_to_mdt", {"song.mdc"}, {file("song.mdc", MDC_SCORE)}, "", progress("song.mdc", "song.mdt"), "", 0,
            {file("song.mdt", MDT_BACK)}},
        {"packing_ignored_for_mdc", {"-p", "song.mdc"}, {file("song.mdc", MDC_SCORE)}, "",
            progress("song.mdc", "song.mdt"), "", 0, {file("song.mdt", MDT_BACK)}},
        {"upper_case_extension", {"SONG.MDT"}, {file("SONG.MDT", MDT_SCORE)}, "", progress("SONG.MDT", "SONG.mdc"), "",
            0, {file("SONG.mdc", MDC_SCORE)}},
        {"type_from_option_t", {"-t", "song"}, {file("song", MDT_SCORE)}, "", progress("song", "song.mdc", Format::MDT),
            "", 0, {file("song.mdc", MDC_SCORE)}},
        {"later_type_option_wins", {"-t", "-c", "song.x"}, {file("song.x", MDC_SCORE)}, "",
            progress("song.x", "song.mdt", Format::MDC), "", 0, {file("song.mdt", MDT_BACK)}},
        {"keep_time_succeeds", {"-k", "song.mdt"}, {score}, "", progress("song.mdt", "song.mdc"), "", 0,
            {file("song.mdc", MDC_SCORE)}},
        {"empty_input", {"empty.mdt"}, {file("empty.mdt", "")}, "", progress("empty.mdt", "empty.mdc"), "", 0,
            {file("empty.mdc", SIGNATURE)}},

        // Output naming.
        {"explicit_output_name", {"song.mdt", "OUT.TXT"}, {score}, "", progress("song.mdt", "OUT.TXT"), "", 0,
            {file("OUT.TXT", MDC_SCORE)}},
        {"output_directory", {"song.mdt", "out/"}, {score, dir("out")}, "", progress("song.mdt", "out/song.mdc"), "", 0,
            {file("out/song.mdc", MDC_SCORE)}},
        {"output_directory_takes_last_component", {"in/song.mdt", "out/"}, {file("in/song.mdt", MDT_SCORE), dir("out")},
            "", progress("in/song.mdt", "out/song.mdc"), "", 0, {file("out/song.mdc", MDC_SCORE)}},
        {"input_in_dotted_directory", {"-t", "my.dir/song"}, {file("my.dir/song", MDT_SCORE)}, "",
            progress("my.dir/song", "my.dir/song.mdc", Format::MDT), "", 0, {file("my.dir/song.mdc", MDC_SCORE)}},
        {"no_options_after_input", {"song.mdt", "-o"}, {score}, "", progress("song.mdt", "-o"), "", 0,
            {file("-o", MDC_SCORE)}},
        {"long_names_kept_whole", {std::string(200, 'n') + ".mdt", "out/"},
            {file(std::string(200, 'n') + ".mdt", MDT_SCORE), dir("out")}, "",
            progress(std::string(200, 'n') + ".mdt", "out/" + std::string(200, 'n') + ".mdc"), "", 0,
            {file("out/" + std::string(200, 'n') + ".mdc", MDC_SCORE)}},

        // The driver's own errors: nothing is opened.
        {"unknown_type_without_dot", {"song"}, {file("song", MDT_SCORE)}, "", "", UNKNOWN_TYPE, 3, {}},
        {"unknown_type_other_extension", {"song.txt"}, {file("song.txt", MDT_SCORE)}, "", "", UNKNOWN_TYPE, 3, {}},
        {"lone_dash_is_a_name_without_type", {"-"}, {}, "", "", UNKNOWN_TYPE, 3, {}},
        {"same_name_after_set_extension", {"-t", "song.mdc"}, {file("song.mdc", OLD)}, "", "", SAME_NAME, 6, {}},
        {"same_name_ignoring_case", {"SONG.MDT", "song.mdt"}, {score}, "", "", SAME_NAME, 6, {}},

        // Opening the input.
        {"input_missing", {"song.mdt"}, {}, "", "", CANT_OPEN_IN, 2, {absent("song.mdc")}},
        // The input is opened before the output is looked at: no question.
        {"input_missing_output_exists", {"song.mdt"}, {file("song.mdc", OLD)}, "y", "", CANT_OPEN_IN, 2, {}},
        {"empty_input_name", {"-t", ""}, {}, "", "", CANT_OPEN_IN, 2, {absent(".mdc")}},
        {"input_is_directory", {"-t", "music"}, {dir("music")}, "", "", CANT_OPEN_IN, 2, {absent("music.mdc")}},
        {"input_is_directory_with_extension", {"music.mdt", "x.mdc"}, {dir("music.mdt")}, "", "", CANT_OPEN_IN, 2,
            {absent("x.mdc")}},

        // Opening the output.
        {"output_in_missing_directory", {"song.mdt", "nowhere/x.mdc"}, {score}, "", "", CANT_OPEN_OUT, 4, {}},
        {"empty_output_argument", {"song.mdt", ""}, {score}, "", "", CANT_OPEN_OUT, 4, {}},
        {"output_is_directory_after_yes", {"song.mdt"}, {score, dir("song.mdc")}, "y", question("song.mdc"),
            CANT_OPEN_OUT, 4, {}},

        // The overwrite question, answered through a pipe.
        {"overwrite_accepted_on_y", {"song.mdt"}, {score, file("song.mdc", OLD)}, "xy",
            question("song.mdc") + progress("song.mdt", "song.mdc"), "", 0, {file("song.mdc", MDC_SCORE)}},
        {"overwrite_accepted_on_upper_y", {"song.mdt"}, {score, file("song.mdc", OLD)}, "Y",
            question("song.mdc") + progress("song.mdt", "song.mdc"), "", 0, {file("song.mdc", MDC_SCORE)}},
        // Control characters, Ctrl-C and Enter among them, are keys to ignore.
        {"overwrite_ignores_control_keys", {"song.mdt"}, {score, file("song.mdc", OLD)},
            "\x03\r\n \x1b"
            "q",
            question("song.mdc"), USER_ABORT, 5, {}},
        {"overwrite_answer_after_control_keys", {"song.mdt"}, {score, file("song.mdc", OLD)}, "\x03\r\nY",
            question("song.mdc") + progress("song.mdt", "song.mdc"), "", 0, {file("song.mdc", MDC_SCORE)}},
        // Only the first answer counts; the rest of stdin is left unread.
        // A NUL byte must not pass for an answer.
        {"overwrite_ignores_nul", {"song.mdt"}, {score, file("song.mdc", OLD)}, std::string(1, '\0') + "n",
            question("song.mdc"), "", 0, {}},
        {"overwrite_first_answer_counts", {"song.mdt"}, {score, file("song.mdc", OLD)}, "ny", question("song.mdc"), "",
            0, {}},
        {"overwrite_declined_on_n", {"song.mdt"}, {score, file("song.mdc", OLD)}, "n", question("song.mdc"), "", 0, {}},
        {"overwrite_declined_on_upper_n", {"song.mdc"}, {file("song.mdc", MDC_SCORE), file("song.mdt", OLD)}, "N",
            question("song.mdt"), "", 0, {}},
        {"overwrite_no_answer_when_stdin_ends", {"song.mdt"}, {score, file("song.mdc", OLD)}, "", question("song.mdc"),
            USER_ABORT, 5, {}},
        {"overwrite_no_answer_after_other_keys", {"song.mdt"}, {score, file("song.mdc", OLD)}, "xq",
            question("song.mdc"), USER_ABORT, 5, {}},
        {"overwrite_option_asks_nothing", {"-o", "song.mdt"}, {score, file("song.mdc", OLD)}, "",
            progress("song.mdt", "song.mdc"), "", 0, {file("song.mdc", MDC_SCORE)}},
        {"question_names_the_output_as_given", {"song.mdt", "out/"}, {score, file("out/song.mdc", OLD)}, "y",
            question("out/song.mdc") + progress("song.mdt", "out/song.mdc"), "", 0, {file("out/song.mdc", MDC_SCORE)}},

        // The same file under another name: refused before any question or write.
        // -c: with -t the old extension would be refused before the input is opened.
        {"same_file_dot_slash", {"-c", "song.mdt", "./song.mdt"}, {score}, "y", "", SAME_NAME, 6, {}},
        {"same_file_dot_slash_with_overwrite", {"-o", "-c", "song.mdt", "./song.mdt"}, {score}, "", "", SAME_NAME, 6,
            {}},
        {"same_file_through_directory", {"-c", "d/song.mdt", "d/../d/"}, {file("d/song.mdt", MDT_SCORE)}, "", "",
            SAME_NAME, 6, {}},
        {"same_file_hard_link", {"-o", "song.mdt", "link.mdc"}, {score, hardlink("link.mdc", "song.mdt")}, "", "",
            SAME_NAME, 6, {}, NEEDS_HARDLINK},
        {"same_file_symlink", {"song.mdt", "link.mdc"}, {score, symlink("link.mdc", "song.mdt")}, "y", "", SAME_NAME, 6,
            {}, NEEDS_SYMLINK},
        {"same_file_symlink_with_overwrite", {"-o", "song.mdt", "link.mdc"}, {score, symlink("link.mdc", "song.mdt")},
            "", "", SAME_NAME, 6, {}, NEEDS_SYMLINK},

        // --help and --version as the first argument answer and succeed.
        {"help_first_argument", {"--help"}, {}, "", USAGE, "", 0, {}},
        {"help_ignores_what_follows", {"--help", "song.mdt"}, {score}, "", USAGE, "", 0, {}},
        {"version_first_argument", {"--version"}, {}, "", VERSION, "", 0, {}},
        // Anywhere else "--help" is an argument beginning with "--": it ends the options.
        {"help_after_an_option_ends_the_options", {"-o", "--help"}, {}, "", USAGE, "", 1, {}},
        {"help_after_an_option_then_a_name", {"-o", "--help", "song.mdt"}, {score}, "",
            progress("song.mdt", "song.mdc"), "", 0, {file("song.mdc", MDC_SCORE)}},
        {"double_dash_then_a_dashed_name", {"--", "-x.mdt"}, {file("-x.mdt", MDT_SCORE)}, "",
            progress("-x.mdt", "-x.mdc"), "", 0, {file("-x.mdc", MDC_SCORE)}},

        // Three operands whose last names no directory: usage, before any
        // other check.
        {"argument_after_output_is_usage", {"song.mdt", "a.mdc", "b.mdc"}, {score}, "", USAGE, "", 1, {}},
        // Options end at the first input: "-p" is a second input, of no type.
        {"stray_option_after_input_is_an_input", {"song.mdt", "-p", "out/"}, {score, dir("out")}, "",
            progress("song.mdt", "out/song.mdc"), message("-p", words::UNKNOWN_TYPE), 3,
            {file("out/song.mdc", MDC_SCORE)}},
        {"extra_argument_before_type_check", {"song", "a", "b"}, {file("song", MDT_SCORE)}, "", USAGE, "", 1, {}},
        {"extra_argument_before_same_name_check", {"song.mdt", "SONG.MDT", "x"}, {score}, "", USAGE, "", 1, {}},
        // quv -o *.mdt in a folder of three scores.
        {"glob_over_three_scores", {"-o", "etude.mdt", "gavotte.mdt", "menuet.mdt"},
            {file("etude.mdt", MDT_SCORE), file("gavotte.mdt", "G\r\n"), file("menuet.mdt", "M\r\n")}, "", USAGE, "", 1,
            {}},

        // An output named with the extension of the format being read: refused
        // before the input is opened, so no question either.
        {"glob_over_two_scores", {"-o", "etude.mdt", "gavotte.mdt"},
            {file("etude.mdt", MDT_SCORE), file("gavotte.mdt", "G\r\n")}, "", "", CANT_OPEN_OUT, 4, {}},
        {"glob_over_two_scores_answered_yes", {"etude.mdt", "gavotte.mdt"},
            {file("etude.mdt", MDT_SCORE), file("gavotte.mdt", "G\r\n")}, "y", "", CANT_OPEN_OUT, 4, {}},
        {"old_extension_any_case_new_file", {"song.mdt", "new.MDT"}, {score}, "", "", CANT_OPEN_OUT, 4, {}},
        {"old_extension_mdc_to_mdc", {"song.mdc", "other.mdc"}, {file("song.mdc", MDC_SCORE), file("other.mdc", OLD)},
            "y", "", CANT_OPEN_OUT, 4, {}},
        {"old_extension_with_type_option", {"-t", "song", "out.mdt"}, {file("song", MDT_SCORE)}, "", "", CANT_OPEN_OUT,
            4, {}},
        {"old_extension_alone", {"song.mdt", "sub/.mdt"}, {score, dir("sub")}, "", "", CANT_OPEN_OUT, 4, {}},
        {"old_extension_checked_before_input", {"missing.mdt", "x.mdt"}, {}, "", "", CANT_OPEN_OUT, 4, {}},
        {"same_name_wins_over_old_extension", {"song.mdt", "SONG.mdt"}, {score}, "", "", SAME_NAME, 6, {}},
        // The same file under another spelling is the truer answer too.
        {"same_file_dot_slash_wins_over_old_extension", {"song.mdt", "./song.mdt"}, {score}, "", "", SAME_NAME, 6, {}},
        {"same_file_hard_link_wins_over_old_extension", {"song.mdt", "hard.mdt"},
            {score, hardlink("hard.mdt", "song.mdt")}, "y", "", SAME_NAME, 6, {}, NEEDS_HARDLINK},
        {"same_file_symlink_wins_over_old_extension", {"song.mdt", "link.mdt"},
            {score, symlink("link.mdt", "song.mdt")}, "y", "", SAME_NAME, 6, {}, NEEDS_SYMLINK},
        {"old_extension_in_a_directory_name_only", {"song.mdt", "old.mdt/new"}, {score, dir("old.mdt")}, "",
            progress("song.mdt", "old.mdt/new"), "", 0, {file("old.mdt/new", MDC_SCORE)}},

        // An existing directory as the output argument is an output directory.
        {"output_existing_directory", {"song.mdt", "out"}, {score, dir("out")}, "",
            progress("song.mdt", "out/song.mdc"), "", 0, {file("out/song.mdc", MDC_SCORE)}, POSIX_ONLY},
        {"output_existing_directory_with_overwrite", {"-o", "song.mdt", "out"},
            {score, dir("out"), file("out/song.mdc", OLD)}, "", progress("song.mdt", "out/song.mdc"), "", 0,
            {file("out/song.mdc", MDC_SCORE)}, POSIX_ONLY},
        {"output_existing_directory_asks_for_built_name", {"in/song.mdt", "out"},
            {file("in/song.mdt", MDT_SCORE), dir("out"), file("out/song.mdc", OLD)}, "n", question("out/song.mdc"), "",
            0, {}, POSIX_ONLY},
        {"output_directory_through_symlink", {"song.mdt", "link"}, {score, dir("out"), symlink("link", "out")}, "",
            progress("song.mdt", "link/song.mdc"), "", 0, {file("out/song.mdc", MDC_SCORE)},
            NEEDS_SYMLINK | POSIX_ONLY},
        // The old extension is looked for in the built name, not the directory's.
        {"output_directory_named_like_a_score", {"song.mdt", "old.mdt"}, {score, dir("old.mdt")}, "",
            progress("song.mdt", "old.mdt/song.mdc"), "", 0, {file("old.mdt/song.mdc", MDC_SCORE)}, POSIX_ONLY},
        {"output_directory_that_holds_the_input", {"-c", "song.mdt", "."}, {score}, "y", "", SAME_NAME, 6, {}},
        {"dangling_symlink_is_a_file_name", {"-o", "song.mdt", "link"}, {score, symlink("link", "nowhere/x")}, "", "",
            CANT_OPEN_OUT, 4, {}, NEEDS_SYMLINK | POSIX_ONLY},

        // Into a pipe the names go byte for byte, control bytes and all.
        {"control_bytes_in_names_kept_in_a_pipe", {"a\x1b]2;X\x07.mdt"}, {file("a\x1b]2;X\x07.mdt", MDT_SCORE)}, "",
            progress("a\x1b]2;X\x07.mdt", "a\x1b]2;X\x07.mdc"), "", 0, {file("a\x1b]2;X\x07.mdc", MDC_SCORE)},
            POSIX_ONLY},
        // Standard output as the output: the data alone on stdout, the line on stderr.
        {"output_is_standard_output", {"-o", "song.mdt", "/dev/stdout"}, {score}, "", MDC_SCORE,
            progress("song.mdt", "/dev/stdout"), 0, {}, POSIX_ONLY},
        // Without -o the question goes where the progress line goes, out of
        // the data, whichever name leads to descriptor 1.
        {"question_out_of_the_data_dev_stdout", {"song.mdt", "/dev/stdout"}, {score}, "y", MDC_SCORE,
            question("/dev/stdout") + progress("song.mdt", "/dev/stdout"), 0, {}, POSIX_ONLY},
        {"question_out_of_the_data_dev_fd_1", {"song.mdt", "/dev/fd/1"}, {score}, "Y", MDC_SCORE,
            question("/dev/fd/1") + progress("song.mdt", "/dev/fd/1"), 0, {}, POSIX_ONLY},
        {"question_out_of_the_data_proc_fd_1", {"song.mdt", "/proc/self/fd/1"}, {score}, "y", MDC_SCORE,
            question("/proc/self/fd/1") + progress("song.mdt", "/proc/self/fd/1"), 0, {}, POSIX_ONLY},
        {"question_out_of_the_data_declined", {"song.mdt", "/dev/stdout"}, {score}, "n", "", question("/dev/stdout"), 0,
            {}, POSIX_ONLY},
        {"question_out_of_the_data_unanswered", {"song.mdt", "/dev/stdout"}, {score}, "", "",
            question("/dev/stdout") + USER_ABORT, 5, {}, POSIX_ONLY},

        // A read error is no end of input: the partial output goes, status 2.
        {"read_error_in_input", {"-t", "/proc/self/mem", "out.mdc"}, {}, "", started("/proc/self/mem", Format::MDT),
            CANT_OPEN_IN, 2, {absent("out.mdc")}, NEEDS_PROC_MEM},

        // A full device: the progress line is ended, the link is not deleted.
        {"write_error_on_full_device", {"-o", "song.mdt", "full.mdc"}, {score, symlink("full.mdc", "/dev/full")}, "",
            started("song.mdt"), WRITE_ERROR, 8, {}, NEEDS_SYMLINK | NEEDS_DEV_FULL},
    };
    return cases;
}

}  // namespace quv::test
