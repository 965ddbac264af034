// Several inputs into one directory, and Shift-JIS names whose second
// byte is 0x5C, through the real binary. The table
// runs like tests/cli_cases.h: every file laid out before must be as it was
// unless `after` names it, and no other file may appear.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli_cases.h"
#include "test_support.h"

namespace quv::test {

// Names the case in gtest's messages instead of dumping its bytes.
void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

namespace {

namespace fs = std::filesystem;
using namespace cli_data;

// A second score, so that which input an output came from shows.
const std::string OTHER_MDT = "G\r\n";
const std::string OTHER_MDC = SIGNATURE + "\xc7\r\n";

std::string message(const std::string& input, const std::string& text)
{
    return "quv: " + input + ": " + text + ".\n";
}

// The progress line of an input whose conversion failed part of the way.
std::string started(const std::string& input) { return input + "(MDT) -> \n"; }

// Shift-JIS names, each character's second byte 0x5C: ソ 83 5C, 表 95 5C, 能 94 5C.
const std::string SO = "\x83\x5c";
const std::string HYO = "\x95\x5c";
const std::string NO = "\x94\x5c";
const std::string SONATA = SO + "\x83\x69\x83\x5e";  // ソナタ

const std::vector<CliCase>& batch_cases()
{
    const Entry a = file("a.mdt", MDT_SCORE);
    const Entry b = file("b.mdc", MDC_SCORE);
    const Entry song = file("song.mdt", MDT_SCORE);
    const Entry out = dir("out");
    static const std::vector<CliCase> cases = {
        // Each input in turn, into the directory.
        {"several_inputs_into_a_directory", {"a.mdt", "b.mdc", "out/"}, {a, b, out}, "",
         progress("a.mdt", "out/a.mdc") + progress("b.mdc", "out/b.mdt"), "", 0,
         {file("out/a.mdc", MDC_SCORE), file("out/b.mdt", MDT_BACK)}},
        {"options_apply_to_every_input", {"-p", "a.mdt", "in/c.mdt", "out/"},
         {a, file("in/c.mdt", MDT_SCORE), out}, "",
         progress("a.mdt", "out/a.mdc") + progress("in/c.mdt", "out/c.mdc"), "", 0,
         {file("out/a.mdc", MDC_PACKED), file("out/c.mdc", MDC_PACKED)}},
        {"type_options_apply_to_every_input", {"-t", "one", "two.txt", "out/"},
         {file("one", MDT_SCORE), file("two.txt", OTHER_MDT), out}, "",
         "one(MDT) -> out/one.mdc(MDC)\ntwo.txt(MDT) -> out/two.mdc(MDC)\n", "", 0,
         {file("out/one.mdc", MDC_SCORE), file("out/two.mdc", OTHER_MDC)}},
        {"existing_directory_without_separator", {"a.mdt", "b.mdc", "out"}, {a, b, out}, "",
         progress("a.mdt", "out/a.mdc") + progress("b.mdc", "out/b.mdt"), "", 0,
         {file("out/a.mdc", MDC_SCORE), file("out/b.mdt", MDT_BACK)}, POSIX_ONLY},
        {"directory_through_a_symlink", {"a.mdt", "b.mdc", "link"}, {a, b, out, symlink("link", "out")},
         "", progress("a.mdt", "link/a.mdc") + progress("b.mdc", "link/b.mdt"), "", 0,
         {file("out/a.mdc", MDC_SCORE), file("out/b.mdt", MDT_BACK)}, NEEDS_SYMLINK | POSIX_ONLY},

        // The last operand names no directory: usage, nothing opened.
        {"last_operand_a_file_is_usage", {"-o", "a.mdt", "song.mdt", "c.mdc"},
         {a, song, file("c.mdc", OLD)}, "", USAGE, "", 1, {}},
        {"last_operand_missing_is_usage", {"a.mdt", "missing.mdt", "nowhere"}, {a}, "", USAGE, "",
         1, {}},
        {"empty_last_operand_is_usage", {"a.mdt", "song.mdt", ""}, {a, song}, "", USAGE, "", 1,
         {}},
        // 95 5C is 表, not a name ending in '\'.
        {"shift_jis_last_operand_is_no_directory_form", {"a.mdt", "song.mdt", HYO}, {a, song},
         "", USAGE, "", 1, {}, POSIX_ONLY},
        // Ending in a separator is enough: each input fails as it would alone.
        {"missing_directory_form_fails_each", {"a.mdt", "song.mdt", "nowhere/"}, {a, song}, "",
         "", message("a.mdt", "Cannot open outfile") + message("song.mdt", "Cannot open outfile"),
         4, {}},

        // A failure does not stop the rest; the first failure's status.
        {"failures_named_and_the_rest_go_on",
         {"missing.mdt", "dir.mdt", "song.txt", "good.mdt", "keep.mdt", "repl.mdt", "isdir.mdt",
          "after.mdt", "out/"},
         {dir("dir.mdt"), file("song.txt", MDT_SCORE), file("good.mdt", MDT_SCORE),
          file("keep.mdt", MDT_SCORE), file("repl.mdt", MDT_SCORE), file("isdir.mdt", MDT_SCORE),
          file("after.mdt", OTHER_MDT), out, file("out/keep.mdc", OLD), file("out/repl.mdc", OLD),
          dir("out/isdir.mdc")},
         "ny",
         progress("good.mdt", "out/good.mdc") + question("out/keep.mdc") +
             question("out/repl.mdc") + progress("repl.mdt", "out/repl.mdc") +
             question("out/isdir.mdc") + progress("after.mdt", "out/after.mdc"),
         message("missing.mdt", "Cannot open infile") + message("dir.mdt", "Cannot open infile") +
             message("song.txt", "Unknown infile type") + message("isdir.mdt", "(user abort)"),
         2,
         {file("out/good.mdc", MDC_SCORE), file("out/repl.mdc", MDC_SCORE),
          file("out/after.mdc", OTHER_MDC)}},
        {"failures_with_overwrite", {"-o", "good.mdt", "isdir.mdt", "full.mdt", "last.mdt", "out/"},
         {file("good.mdt", MDT_SCORE), file("isdir.mdt", MDT_SCORE), file("full.mdt", MDT_SCORE),
          file("last.mdt", OTHER_MDT), out, dir("out/isdir.mdc"),
          symlink("out/full.mdc", "/dev/full")},
         "", progress("good.mdt", "out/good.mdc") + started("full.mdt") +
                 progress("last.mdt", "out/last.mdc"),
         message("isdir.mdt", "Cannot open outfile") +
             message("full.mdt", "Disk full? It's happen write error"),
         4, {file("out/good.mdc", MDC_SCORE), file("out/last.mdc", OTHER_MDC)},
         NEEDS_SYMLINK | NEEDS_DEV_FULL},
        {"first_failure_gives_the_status", {"a.mdt", "song.txt", "missing.mdt", "out/"},
         {a, file("song.txt", MDT_SCORE), out}, "", progress("a.mdt", "out/a.mdc"),
         message("song.txt", "Unknown infile type") + message("missing.mdt", "Cannot open infile"),
         3, {file("out/a.mdc", MDC_SCORE)}},
        // ./a.mdt is the input itself.
        {"names_checked_as_alone", {"-c", "a.mdt", "b.mdc", "./"}, {a, b}, "",
         progress("b.mdc", "./b.mdt"), message("a.mdt", "Outfile name is as same as infile name"),
         6, {file("b.mdt", MDT_BACK)}},
        // Into a pipe the name goes byte for byte, as in the progress line.
        {"message_names_the_input_as_typed", {"a\x1b.mdt", "./in//b.mdt", "out/"}, {out}, "", "",
         message("a\x1b.mdt", "Cannot open infile") + message("./in//b.mdt", "Cannot open infile"),
         2, {}, POSIX_ONLY},

        // Standard input answers each question in turn; once it has ended,
        // every later question ends at once.
        {"answers_in_turn_then_end_of_input", {"a.mdt", "c.mdt", "d.mdt", "e.mdt", "out/"},
         {a, file("c.mdt", MDT_SCORE), file("d.mdt", MDT_SCORE), file("e.mdt", MDT_SCORE), out,
          file("out/a.mdc", OLD), file("out/c.mdc", OLD), file("out/d.mdc", OLD),
          file("out/e.mdc", OLD)},
         "xyN",
         question("out/a.mdc") + progress("a.mdt", "out/a.mdc") + question("out/c.mdc") +
             question("out/d.mdc") + question("out/e.mdc"),
         message("d.mdt", "(user abort)") + message("e.mdt", "(user abort)"), 5,
         {file("out/a.mdc", MDC_SCORE)}},
        {"declined_inputs_are_no_failure", {"a.mdt", "c.mdt", "out/"},
         {a, file("c.mdt", MDT_SCORE), out, file("out/a.mdc", OLD), file("out/c.mdc", OLD)}, "nn",
         question("out/a.mdc") + question("out/c.mdc"), "", 0, {}},

        // No output is written twice by one run.
        {"same_input_twice", {"-o", "a.mdt", "a.mdt", "out/"}, {a, out}, "",
         progress("a.mdt", "out/a.mdc"), message("a.mdt", "Cannot open outfile"), 4,
         {file("out/a.mdc", MDC_SCORE)}},
        // Not even asked about: this run made that file.
        {"same_input_twice_asks_nothing", {"a.mdt", "a.mdt", "out/"}, {a, out}, "y",
         progress("a.mdt", "out/a.mdc"), message("a.mdt", "Cannot open outfile"), 4,
         {file("out/a.mdc", MDC_SCORE)}},
        {"two_inputs_one_output_name_ignoring_case", {"-o", "a.mdt", "A.mdt", "out/"},
         {a, file("A.mdt", OTHER_MDT), out}, "", progress("a.mdt", "out/a.mdc"),
         message("A.mdt", "Cannot open outfile"), 4, {file("out/a.mdc", MDC_SCORE)}, POSIX_ONLY},
        {"two_inputs_one_output_name_by_extension", {"-o", "a.mdt", "a.MDT", "out/"},
         {a, file("a.MDT", OTHER_MDT), out}, "", progress("a.mdt", "out/a.mdc"),
         message("a.MDT", "Cannot open outfile"), 4, {file("out/a.mdc", MDC_SCORE)}, POSIX_ONLY},
        {"two_inputs_from_two_directories", {"-o", "x/a.mdt", "y/a.mdt", "out/"},
         {file("x/a.mdt", MDT_SCORE), file("y/a.mdt", OTHER_MDT), out}, "",
         progress("x/a.mdt", "out/a.mdc"), message("y/a.mdt", "Cannot open outfile"), 4,
         {file("out/a.mdc", MDC_SCORE)}},
        // out/b.mdc leads to out/a.mdc, written just before: the same file.
        {"two_inputs_one_output_file", {"-o", "a.mdt", "b.mdt", "out/"},
         {a, file("b.mdt", OTHER_MDT), out, symlink("out/b.mdc", "a.mdc")}, "",
         progress("a.mdt", "out/a.mdc"), message("b.mdt", "Cannot open outfile"), 4,
         {file("out/a.mdc", MDC_SCORE)}, NEEDS_SYMLINK | POSIX_ONLY},
        // What was not written may be written by a later input.
        {"declined_output_is_not_written", {"a.mdt", "A.mdt", "out/"},
         {a, file("A.mdt", OTHER_MDT), out, file("out/a.mdc", OLD)}, "n",
         question("out/a.mdc") + progress("A.mdt", "out/A.mdc"), "", 0,
         {file("out/A.mdc", OTHER_MDC)}, POSIX_ONLY},

        // In a batch: 表 and 能 no longer both give out/.mdc.
        {"shift_jis_names_into_one_directory", {"-o", HYO + ".MDT", NO + ".MDT", "out/"},
         {file(HYO + ".MDT", MDT_SCORE), file(NO + ".MDT", OTHER_MDT), out}, "",
         progress(HYO + ".MDT", "out/" + HYO + ".mdc") + progress(NO + ".MDT", "out/" + NO + ".mdc"),
         "", 0, {file("out/" + HYO + ".mdc", MDC_SCORE), file("out/" + NO + ".mdc", OTHER_MDC)},
         POSIX_ONLY},

        // In one run: the table of names. A '\' in a name is an
        // ordinary character to Linux: such a file lies in the run's directory.
        {"name_shift_jis_input_into_directory", {SONATA + ".MDT", "out/"},
         {file(SONATA + ".MDT", MDT_SCORE), out}, "",
         progress(SONATA + ".MDT", "out/" + SONATA + ".mdc"), "", 0,
         {file("out/" + SONATA + ".mdc", MDC_SCORE)}, POSIX_ONLY},
        {"name_shift_jis_input_would_be_hidden", {HYO + ".MDT", "out/"},
         {file(HYO + ".MDT", MDT_SCORE), out}, "", progress(HYO + ".MDT", "out/" + HYO + ".mdc"),
         "", 0, {file("out/" + HYO + ".mdc", MDC_SCORE)}, POSIX_ONLY},
        {"name_shift_jis_input_without_output", {SO + ".mdt"}, {file(SO + ".mdt", MDT_SCORE)}, "",
         progress(SO + ".mdt", SO + ".mdc"), "", 0, {file(SO + ".mdc", MDC_SCORE)}, POSIX_ONLY},
        {"name_shift_jis_output_argument_is_a_file", {"song.mdt", HYO}, {song}, "",
         progress("song.mdt", HYO), "", 0, {file(HYO, MDC_SCORE)}, POSIX_ONLY},
        {"name_shift_jis_then_a_separator_is_a_directory_form", {"song.mdt", SO + "\\"}, {song},
         "", progress("song.mdt", SO + "\\song.mdc"), "", 0, {file(SO + "\\song.mdc", MDC_SCORE)},
         POSIX_ONLY},
        {"name_shift_jis_directory_part_with_backslash", {SO + "\\" + HYO + ".MDT", "out/"},
         {file(SO + "\\" + HYO + ".MDT", MDT_SCORE), out}, "",
         progress(SO + "\\" + HYO + ".MDT", "out/" + HYO + ".mdc"), "", 0,
         {file("out/" + HYO + ".mdc", MDC_SCORE)}, POSIX_ONLY},
        {"name_shift_jis_directory_part_with_slash", {HYO + "/" + NO + ".MDT"},
         {file(HYO + "/" + NO + ".MDT", MDT_SCORE)}, "",
         progress(HYO + "/" + NO + ".MDT", HYO + "/" + NO + ".mdc"), "", 0,
         {file(HYO + "/" + NO + ".mdc", MDC_SCORE)}, POSIX_ONLY},
        {"name_shift_jis_output_directory", {"song.mdt", HYO + "/"}, {song, dir(HYO)}, "",
         progress("song.mdt", HYO + "/song.mdc"), "", 0, {file(HYO + "/song.mdc", MDC_SCORE)},
         POSIX_ONLY},
        // set_extension: the '.' before 表 is in the last component.
        {"name_shift_jis_extension_replaced", {"-t", "a." + HYO}, {file("a." + HYO, MDT_SCORE)}, "",
         "a." + HYO + "(MDT) -> a.mdc(MDC)\n", "", 0, {file("a.mdc", MDC_SCORE)}, POSIX_ONLY},
        // An output named like the input's format is still refused.
        {"name_shift_jis_output_with_old_extension", {"song.mdt", HYO + ".mdt"}, {song}, "", "",
         CANT_OPEN_OUT, 4, {}, POSIX_ONLY},
        // Valid UTF-8 keeps the old rule: C3 A9 is é, C4 81 is ā, then '\'.
        {"name_utf8_backslash_separates_the_input", {"\xc3\xa9\\song.mdt", "out/"},
         {file("\xc3\xa9\\song.mdt", MDT_SCORE), out}, "",
         progress("\xc3\xa9\\song.mdt", "out/song.mdc"), "", 0, {file("out/song.mdc", MDC_SCORE)},
         POSIX_ONLY},
        {"name_utf8_backslash_is_a_directory_form", {"song.mdt", "\xc4\x81\\"}, {song}, "",
         progress("song.mdt", "\xc4\x81\\song.mdc"), "", 0,
         {file("\xc4\x81\\song.mdc", MDC_SCORE)}, POSIX_ONLY},
        // A lead byte with no trail byte after it does not hide the '\'.
        {"name_lead_byte_alone", {"x\x81 \\song.mdt", "out/"},
         {file("x\x81 \\song.mdt", MDT_SCORE), out}, "",
         progress("x\x81 \\song.mdt", "out/song.mdc"), "", 0, {file("out/song.mdc", MDC_SCORE)},
         POSIX_ONLY},
        {"name_ascii_backslash_separates", {"in\\song.mdt", "out/"},
         {file("in\\song.mdt", MDT_SCORE), out}, "", progress("in\\song.mdt", "out/song.mdc"), "",
         0, {file("out/song.mdc", MDC_SCORE)}, POSIX_ONLY},
        {"name_ascii_directory", {"in/song.mdt", "out/"}, {file("in/song.mdt", MDT_SCORE), out},
         "", progress("in/song.mdt", "out/song.mdc"), "", 0, {file("out/song.mdc", MDC_SCORE)}},
    };
    return cases;
}

unsigned skipped_needs()
{
    const char* value = std::getenv("QUV_TEST_SKIP_NEEDS");
    unsigned skipped = value == nullptr ? 0u : static_cast<unsigned>(std::strtoul(value, nullptr, 0));
    return testing_windows_build() ? skipped | POSIX_ONLY : skipped;
}

void lay_out(const TempDir& root, const Entry& entry)
{
    fs::path path = root / entry.name;
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    switch (entry.kind) {
    case EntryKind::FILE: write_file(path.string(), entry.bytes); break;
    case EntryKind::DIR: fs::create_directories(path); break;
    case EntryKind::SYMLINK: fs::create_symlink(entry.bytes, path); break;
    case EntryKind::HARDLINK: fs::create_hard_link(root / entry.bytes, path); break;
    case EntryKind::ABSENT: break;
    }
}

// What the tree must hold after the run: name, then kind and bytes.
std::map<std::string, std::string> expected_tree(const CliCase& c)
{
    std::map<std::string, std::string> tree;
    auto shown = [](const Entry& entry) {
        switch (entry.kind) {
        case EntryKind::FILE: return "file " + testing::PrintToString(entry.bytes);
        case EntryKind::DIR: return std::string("directory");
        case EntryKind::SYMLINK: return "symlink to " + entry.bytes;
        default: return std::string("?");
        }
    };
    for (const Entry& entry : c.before)
        tree[entry.name] = shown(entry);
    for (const Entry& entry : c.after) {
        if (entry.kind == EntryKind::ABSENT)
            tree.erase(entry.name);
        else
            tree[entry.name] = shown(entry);
    }
    return tree;
}

// The tree found, with the directories that only hold other entries left out.
std::map<std::string, std::string> found_tree(const TempDir& root,
                                              const std::map<std::string, std::string>& expected)
{
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(root.path); it != fs::end(it); ++it) {
        std::string name = it->path().lexically_relative(root.path).generic_string();
        fs::file_status status = it->symlink_status();
        if (fs::is_symlink(status))
            tree[name] = "symlink to " + fs::read_symlink(it->path()).string();
        else if (fs::is_directory(status)) {
            auto want = expected.find(name);
            if (want != expected.end() && want->second == "directory")
                tree[name] = "directory";
        } else
            tree[name] = "file " + testing::PrintToString(read_file(it->path().string()));
    }
    return tree;
}

class Batch : public testing::TestWithParam<CliCase> {};

TEST_P(Batch, Run)
{
    const CliCase& c = GetParam();
    if (c.needs & skipped_needs())
        GTEST_SKIP() << "needs what this host lacks";
    TempDir root;
    for (const Entry& entry : c.before)
        lay_out(root, entry);

    RunResult result = run_quv(c.args, root.path, c.stdin_bytes);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(found_tree(root, expected_tree(c)), expected_tree(c));
}

INSTANTIATE_TEST_SUITE_P(Cases, Batch, testing::ValuesIn(batch_cases()),
                         [](const testing::TestParamInfo<CliCase>& run) {
                             return std::string(run.param.name);
                         });

// A FIFO among the inputs is read as it comes, in its turn.
TEST(BatchInputs, FifoAmongFiles)
{
    if (testing_windows_build())
        GTEST_SKIP() << "a FIFO made on the host";
    TempDir root;
    write_file(root / "a.mdt", MDT_SCORE);
    write_file(root / "c.mdt", MDT_SCORE);
    fs::create_directory(root / "out");
    ASSERT_EQ(::mkfifo((root / "fifo.mdt").c_str(), 0600), 0);
    // The writer waits for quv to open the FIFO; it gives up after 20 s.
    std::thread writer([&root] {
        int fd = -1;
        for (int waited_ms = 0; fd < 0 && waited_ms < 20000; waited_ms += 5) {
            fd = ::open((root / "fifo.mdt").c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (fd < 0)
            return;
        ::fcntl(fd, F_SETFL, 0);
        (void)!::write(fd, OTHER_MDT.data(), OTHER_MDT.size());
        ::close(fd);
    });
    RunResult result = run_quv({"a.mdt", "fifo.mdt", "c.mdt", "out/"}, root.path);
    writer.join();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, progress("a.mdt", "out/a.mdc") + progress("fifo.mdt", "out/fifo.mdc") +
                              progress("c.mdt", "out/c.mdc"));
    EXPECT_EQ(read_file(root / "out/a.mdc"), MDC_SCORE);
    EXPECT_EQ(read_file(root / "out/fifo.mdc"), OTHER_MDC);
    EXPECT_EQ(read_file(root / "out/c.mdc"), MDC_SCORE);
}

// An input that cannot be read, by permission: run as nobody when root.
TEST(BatchInputs, UnreadableInputFailsAlone)
{
    if (testing_windows_build())
        GTEST_SKIP() << "permission bits of the host";
    TempDir root;
    ::chmod(root.path.c_str(), 0777);
    write_file(root / "a.mdt", MDT_SCORE);
    write_file(root / "secret.mdt", MDT_SCORE);
    write_file(root / "c.mdt", OTHER_MDT);
    ::chmod((root / "a.mdt").c_str(), 0644);
    ::chmod((root / "c.mdt").c_str(), 0644);
    ASSERT_EQ(::chmod((root / "secret.mdt").c_str(), 0), 0);
    fs::create_directory(root / "out");
    ::chmod((root / "out").c_str(), 0777);
    RunOptions options;
    options.drop_root = true;
    RunResult result = run_quv_with({"a.mdt", "secret.mdt", "c.mdt", "out/"}, root.path, options);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, progress("a.mdt", "out/a.mdc") + progress("c.mdt", "out/c.mdc"));
    EXPECT_EQ(result.err, message("secret.mdt", "Cannot open infile"));
    EXPECT_EQ(directory_names(root / "out"), (std::vector<std::string>{"a.mdc", "c.mdc"}));
}

// A full output directory: every input fails with 8, named, and none is left.
TEST(BatchInputs, FullOutputDirectory)
{
    if (testing_windows_build() || ::geteuid() != 0)
        GTEST_SKIP() << "needs root, to mount a small tmpfs";
    TempDir root;
    write_file(root / "a.mdt", MDT_SCORE);
    write_file(root / "b.mdt", OTHER_MDT);
    fs::create_directory(root / "full");
    // One inode, the root directory's: no file can be made.
    if (run_program({"mount", "-t", "tmpfs", "-o", "size=64k,nr_inodes=1", "tmpfs", root / "full"},
                    "/")
            .status != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    RunResult result = run_quv({"-o", "a.mdt", "b.mdt", "full/"}, root.path);
    std::vector<std::string> left = directory_names(root / "full");
    (void)run_program({"umount", root / "full"}, "/");
    EXPECT_EQ(result.status, 8);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, message("a.mdt", "Disk full? It's happen write error") +
                              message("b.mdt", "Disk full? It's happen write error"));
    EXPECT_TRUE(left.empty());
}

// Many inputs in one run: every one converted, the exit status 0.
TEST(BatchInputs, ManyInputs)
{
    TempDir root;
    fs::create_directory(root / "in");
    fs::create_directory(root / "out");
    std::vector<std::string> args = {"-o"};
    for (int i = 0; i < 2000; ++i) {
        std::string name = "in/s" + std::to_string(i) + ".mdt";
        write_file(root / name, MDT_SCORE);
        args.push_back(name);
    }
    args.push_back("out/");
    RunResult result = run_quv(args, root.path);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 2000);
    EXPECT_EQ(directory_names(root / "out").size(), 2000u);
    EXPECT_EQ(read_file(root / "out/s1999.mdc"), MDC_SCORE);
}

}  // namespace

}  // namespace quv::test
