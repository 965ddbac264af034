// What quv prints, as the tests expect it: the one place where each text of
// the program is written out, so that a changed message changes here alone.
// The table of runs in cli_cases.h and every other test build theirs from
// these. Lines end with LF; crlf() gives them as a console that ends lines
// with CR LF shows them (a terminal, Windows' text mode).
#pragma once

#include <string>

#include "app/version.h"

namespace quv::test::texts {

inline const std::string VERSION = "quv: Quvel Converter (MDT<->MDC)  version " QUV_PROGRAM_VERSION "\n";

inline const std::string USAGE = VERSION + "\n"
                                           "usage: quv [-okp] [-{t|c}] infile [{outpath|outfile}]\n"
                                           "    -o: over write when existent outfile.\n"
                                           "    -k: keep time stump.\n"
                                           "    -p: make packed file.\n"
                                           "    -t: infile is MDT file.\n"
                                           "    -c: infile is MDC file.\n";

// The words of each failure. Alone quv prints "quv: WORDS.\n"; given several
// inputs, "quv: INPUT: WORDS.\n" (message()).
namespace words {
inline const std::string CANT_OPEN_IN = "Cannot open infile";
inline const std::string UNKNOWN_TYPE = "Unknown infile type";
inline const std::string CANT_OPEN_OUT = "Cannot open outfile";
inline const std::string USER_ABORT = "(user abort)";
inline const std::string SAME_NAME = "Outfile name is as same as infile name";
inline const std::string WRITE_ERROR = "Disk full? It's happen write error";
}  // namespace words

inline std::string message(const std::string& words) { return "quv: " + words + ".\n"; }
inline std::string message(const std::string& input, const std::string& words)
{
    return "quv: " + input + ": " + words + ".\n";
}

inline const std::string CANT_OPEN_IN = message(words::CANT_OPEN_IN);
inline const std::string UNKNOWN_TYPE = message(words::UNKNOWN_TYPE);
inline const std::string CANT_OPEN_OUT = message(words::CANT_OPEN_OUT);
inline const std::string USER_ABORT = message(words::USER_ABORT);
inline const std::string SAME_NAME = message(words::SAME_NAME);
inline const std::string WRITE_ERROR = message(words::WRITE_ERROR);

// The overwrite question as it waits for its key: the output's name, then
// these words, with no line end yet.
inline const std::string YES_NO = "(y/n)";
inline const std::string QUESTION_WORDS = " is already existent. over write? " + YES_NO + " ";
inline std::string asking(const std::string& out_name) { return out_name + QUESTION_WORDS; }
// The question with the line end that follows its answer, or its lack.
inline std::string question(const std::string& out_name) { return asking(out_name) + "\n"; }

// The format an input is read as: from its extension, or -t / -c.
enum class Format { MDT, MDC };
// The tests' inputs without -t or -c end in .mdt or .mdc, in any case.
inline Format format_of(const std::string& in_name)
{
    return in_name.size() >= 4 && (in_name.back() | 0x20) == 't' ? Format::MDT : Format::MDC;
}
// How the progress line names a format.
inline std::string tag(Format format) { return format == Format::MDT ? "(MDT)" : "(MDC)"; }

// The progress line's first half, shown before the conversion starts.
inline std::string progress_start(const std::string& in_name, Format from) { return in_name + tag(from) + " -> "; }
inline std::string progress_start(const std::string& in_name) { return progress_start(in_name, format_of(in_name)); }

// The whole line, once the output is in place.
inline std::string progress(const std::string& in_name, const std::string& out_name, Format from)
{
    return progress_start(in_name, from) + out_name + tag(from == Format::MDT ? Format::MDC : Format::MDT) + "\n";
}
inline std::string progress(const std::string& in_name, const std::string& out_name)
{
    return progress(in_name, out_name, format_of(in_name));
}

// The line of a conversion that failed part of the way: ended at once.
inline std::string started(const std::string& in_name, Format from) { return progress_start(in_name, from) + "\n"; }
inline std::string started(const std::string& in_name) { return started(in_name, format_of(in_name)); }

// TEXT as a console that ends its lines with CR LF shows it.
inline std::string crlf(const std::string& text)
{
    std::string shown;
    for (char c : text) {
        if (c == '\n')
            shown += '\r';
        shown += c;
    }
    return shown;
}

}  // namespace quv::test::texts
