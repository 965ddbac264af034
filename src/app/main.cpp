// quv: converts a score between MDT text and its compact MDC form.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/command_line.h"
#include "app/console_text.h"
#include "app/conversions.h"
#include "app/file_time.h"
#include "app/written_outputs.h"
#include "app/version.h"
#include "platform/platform.h"

namespace quv {

namespace {

constexpr std::string_view usage_text = "quv: Quvel Converter (MDT<->MDC)  version " QUV_PROGRAM_VERSION "\n"
                                        "\n"
                                        "usage: quv [-okp] [-{t|c}] infile [{outpath|outfile}]\n"
                                        "    -o: over write when existent outfile.\n"
                                        "    -k: keep time stump.\n"
                                        "    -p: make packed file.\n"
                                        "    -t: infile is MDT file.\n"
                                        "    -c: infile is MDC file.\n";

constexpr const char* error_messages[] = {
    "",
    "",
    "Cannot open infile",
    "Unknown infile type",
    "Cannot open outfile",
    "(user abort)",
    "Outfile name is as same as infile name",
    "Bad format infile",
    "Disk full? It's happen write error",
};

int usage()
{
    platform::write_console(stdout, usage_text);
    return ST_USAGE;
}

// --help and --version answer what was asked: they are no usage error.
int show_help()
{
    (void)usage();
    return ST_OK;
}

int show_version()
{
    std::string_view banner = usage_text.substr(0, usage_text.find('\n') + 1);
    platform::write_console(stdout, banner);
    return ST_OK;
}

// The message for a status on standard error. In a run of several inputs
// it names the input, as the progress line shows names.
int report_error(Status status, const std::string_view* input = nullptr)
{
    platform::flush_console();
    std::string named;
    if (input != nullptr)
        named = (platform::stderr_is_terminal() ? terminal_safe(*input) : std::string(*input)) + ": ";
    platform::write_console(stderr, "quv: " + named + error_messages[status] + ".\n");
    return status;
}

// What a conversion's status tells the user: the exit status, after the
// message for it, if any.
int report_outcome(Status status, const std::string_view* input = nullptr)
{
    switch (status) {
    case ST_OK:
    case ST_USER_ABORT:  // declined: the run ends quietly
        return ST_OK;
    case ST_NO_ANSWER: return report_error(ST_USER_ABORT, input);
    // Converted, but not stamped: no message, as the output is in place.
    case ST_STAMP_NOT_READ: return ST_CANT_OPEN_IN;
    case ST_STAMP_NOT_SET: return ST_CANT_OPEN_OUT;
    default: return report_error(status, input);
    }
}

bool output_written(Status status)
{
    return status == ST_OK || status == ST_STAMP_NOT_READ || status == ST_STAMP_NOT_SET;
}

// One input: the checks on its names, then the conversion and the stamp.
// In a run of several inputs, written holds the outputs written before,
// which are not written again.
Status convert_one(CommandLine& line, WrittenOutputs* written)
{
    if (line.status != ST_OK)
        return line.status;
    if (line.out_as_typed && platform::is_directory(line.out_name.c_str()))
        put_output_in_directory(line, platform::directory_separator());
    // ./song.mdt or a hard link is the input too, whatever its extension says.
    Status named = check_names(line, platform::names_same_file(line.in_name.c_str(), line.out_name.c_str()));
    if (named != ST_OK)
        return named;
    if (written != nullptr && already_written(*written, line.out_name))
        return ST_CANT_OPEN_OUT;

    // -k stamps the new output before it takes the output's name.
    StampFn stamp = line.keep_time ? copy_file_time : nullptr;
    Status status = line.type == MDT ? mdt_to_mdc(line.in_name, line.out_name, line.overwrite, line.packed, stamp)
                                     : mdc_to_mdt(line.in_name, line.out_name, line.overwrite, stamp);
    if (written != nullptr && output_written(status))
        note_written(*written, line.out_name);
    return status;
}

// Several inputs into one directory, one after the other, each as it would
// be converted alone; a failure does not stop the rest. The exit status is
// the first failure's.
int convert_each(const CommandLine& line)
{
    WrittenOutputs written;
    int first_failure = ST_OK;
    for (std::string_view input : line.inputs) {
        CommandLine entry = batch_entry(line, input, platform::directory_separator());
        int exit_status = report_outcome(convert_one(entry, &written), &input);
        if (first_failure == ST_OK)
            first_failure = exit_status;
    }
    return first_failure;
}

int run(int argc, const char* const argv[])
{
    CommandLine line = parse_command_line(argc, argv);
    if (line.request == Request::HELP)
        return show_help();
    if (line.request == Request::VERSION)
        return show_version();
    if (line.status == ST_USAGE)
        return usage();
    if (line.inputs.empty())
        return report_outcome(convert_one(line, nullptr));

    // Several inputs: the last operand must name a directory, by its form
    // or on disk, or nothing is opened.
    if (!ends_in_separator(line.out_dir) && !platform::is_directory(line.out_dir.c_str()))
        return usage();
    return convert_each(line);
}

}  // namespace

}  // namespace quv

int main(int argc, char* argv[])
{
    // Before anything is opened: a file must never become standard input.
    if (!quv::platform::open_missing_standard_handles())
        std::exit(quv::report_error(quv::ST_CANT_OPEN_IN));
    quv::platform::init_console();
    quv::platform::init_signals();
    int status = quv::run(argc, argv);
    quv::platform::discard_typed_ahead();
    // Console text still buffered goes out now, where a closed reader cannot end the run.
    quv::platform::flush_console();
    std::exit(status);
}
