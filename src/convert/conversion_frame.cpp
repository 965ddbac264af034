/*
 * Runs one conversion from two names to a status. The input is opened first, so a missing input
 * cannot cost an existing output, and the output is opened only after the identity check and the
 * question. The translation then pulls and pushes bytes through callbacks on the two handles, and
 * success is reported only once the output has closed without error.
 */
#include "convert/conversion_frame.h"

#include "convert/console_text.h"
#include "platform/platform.h"

namespace quv {

namespace {

long read_handle(void* source, unsigned char* buf, std::size_t cap)
{
    return platform::read_block(*static_cast<int*>(source), buf, cap);
}

bool write_handle(void* sink, const unsigned char* buf, std::size_t len)
{
    return platform::write_block(*static_cast<int*>(sink), buf, len);
}

}  // namespace

Status open_conversion_files(const std::string& in_name, const std::string& out_name,
                             bool overwrite, ConversionFiles& files)
{
    files.in = platform::open_input(in_name.c_str());
    if (files.in < 0)
        return ST_CANT_OPEN_IN;

    // Emptying the output would destroy the input it really is.
    if (platform::is_same_file(files.in, out_name.c_str())) {
        platform::close_handle(files.in);
        return ST_SAME_NAME;
    }

    if (!overwrite && platform::name_exists(out_name.c_str())) {
        int key = ask_to_overwrite(out_name);
        if (key < 0) {
            platform::close_handle(files.in);
            return ST_NO_ANSWER;
        }
        if (key == 'n' || key == 'N')
            return ST_USER_ABORT;
    }

    files.out = platform::open_output(out_name.c_str());
    if (files.out < 0) {
        platform::close_handle(files.in);
        return ST_CANT_OPEN_OUT;
    }
    return ST_OK;
}

Status translation_status(const Reader& in, const Writer& out)
{
    // The write error comes first, so it is the one reported when both streams have failed.
    if (out.failed)
        return ST_WRITE_ERROR;
    if (in.failed)
        return ST_CANT_OPEN_IN;
    return ST_OK;
}

Status convert_file(const std::string& in_name, const std::string& out_name, bool overwrite,
                    bool packed, const Direction& direction)
{
    ConversionFiles files;
    Status opened = open_conversion_files(in_name, out_name, overwrite, files);
    if (opened != ST_OK)
        return opened;

    ProgressLine progress = start_progress_line(files.out, out_name);
    show_name(progress, in_name);
    show_text(progress, direction.from_mark);

    Status status;
    {
        // The streams are given the addresses of the handles, not their values, so files must
        // outlive them and stay in place.
        Reader in(read_handle, &files.in);
        Writer out(write_handle, &files.out);
        direction.translate(in, out, packed);
        // The status is taken after the flush, so that a write failing there counts too.
        flush(out);
        status = translation_status(in, out);
    }
    // Some file systems report a failed write only at close. A partial
    // output is deleted only when it is an ordinary file, never a device.
    bool out_is_regular = platform::is_regular_file(files.out);
    // The close stands first in the condition so that it runs even after a failed translation,
    // whose status is then kept. The kind of file is asked beforehand, while the handle is still
    // open.
    if (!platform::close_handle(files.out) && status == ST_OK)
        status = ST_WRITE_ERROR;
    if (status != ST_OK) {
        show_text(progress, "\n");
        platform::close_handle(files.in);
        if (out_is_regular)
            platform::remove_name(out_name.c_str());
        return status;
    }

    // The output's name and mark appear only now, so a progress line that shows them stands for an
    // output written and closed.
    show_name(progress, out_name);
    show_text(progress, direction.to_mark);
    show_text(progress, "\n");
    platform::close_handle(files.in);
    return ST_OK;
}

}  // namespace quv
