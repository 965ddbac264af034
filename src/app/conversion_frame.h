// The frame both converters run in: open the files (asking before an
// existing output is replaced), print the progress line, translate, and put
// the finished output in place of the old one, or on failure remove it.
#pragma once

#include <string>
#include <string_view>

#include "core/byte_stream.h"
#include "quv.h"
#include "app/status.h"
#include "platform/platform.h"

namespace quv {

struct ConversionFiles {
    int in = -1;
    platform::OutputPlace place;
    platform::OutputFile out;
};

// Opens the input, then (after the overwrite question, unless overwrite is
// set) the output. Returns ST_OK with both open; ST_CANT_OPEN_IN with nothing
// open; ST_SAME_NAME when the output is the input under another name;
// ST_USER_ABORT after a declined question (the input is left open);
// ST_NO_ANSWER when standard input ends before an answer (the input is
// closed); ST_CANT_OPEN_OUT with the input closed; ST_WRITE_ERROR when no
// new file could be made for want of space. Until the conversion ends the
// old output keeps its bytes.
Status open_conversion_files(const std::string& in_name, const std::string& out_name, bool overwrite,
    ConversionFiles& files);

struct Direction {
    std::string_view from_mark;  // "(MDT) -> "
    std::string_view to_mark;    // "(MDC)"
    quv_direction which;
};

// Work on the finished output before it takes the output's name (the -k
// stamp); returns ST_OK or a status that does not undo the conversion.
using StampFn = Status (*)(int out_handle, int in_handle);

// The outcome of a translation, from the streams' state.
Status translation_status(const Reader& in, const Writer& out);

// Runs a whole conversion of one file in the frame. Returns ST_OK, or the
// status of the open, ST_WRITE_ERROR after a failed write (also at the final
// flush or close, or when space ran out for the output's name),
// ST_CANT_OPEN_IN after a read error, ST_CANT_OPEN_OUT when the finished
// output cannot take the name; after those the old output is unchanged and
// nothing new is left. A file that took the output's name during the run
// is replaced only after the question, asked then (unless overwrite):
// ST_USER_ABORT or ST_NO_ANSWER leave it. With a stamp, its status when the
// conversion itself succeeded.
Status convert_file(const std::string& in_name, const std::string& out_name, bool overwrite, bool packed, StampFn stamp,
    const Direction& direction);

}  // namespace quv
