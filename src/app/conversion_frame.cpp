#include "app/conversion_frame.h"

#include "app/console_text.h"
#include "core/translation.h"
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

Status open_conversion_files(const std::string& in_name, const std::string& out_name, bool overwrite,
    ConversionFiles& files)
{
    files.in = platform::open_input(in_name.c_str());
    if (files.in < 0)
        return ST_CANT_OPEN_IN;

    // The output is found once, links followed: what is checked here is
    // what is replaced, whatever takes the name later.
    bool placed = platform::find_output_place(out_name.c_str(), files.place);

    // Writing the output would destroy the input it really is.
    if (placed && platform::is_same_file(files.in, files.place)) {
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

    platform::OpenResult opened =
        placed ? platform::open_output(files.place, files.in, files.out) : platform::OpenResult::FAILED;
    if (opened != platform::OpenResult::OK) {
        platform::close_handle(files.in);
        if (opened == platform::OpenResult::IS_INPUT)
            return ST_SAME_NAME;
        return opened == platform::OpenResult::NO_SPACE ? ST_WRITE_ERROR : ST_CANT_OPEN_OUT;
    }
    return ST_OK;
}

Status translation_status(const Reader& in, const Writer& out)
{
    if (out.failed)
        return ST_WRITE_ERROR;
    if (in.failed)
        return ST_CANT_OPEN_IN;
    return ST_OK;
}

namespace {

Status finish_status(platform::FinishResult finished)
{
    switch (finished) {
    case platform::FinishResult::OK: return ST_OK;
    case platform::FinishResult::WRITE_FAILED:
    case platform::FinishResult::NO_SPACE: return ST_WRITE_ERROR;
    case platform::FinishResult::NOT_PLACED:
    case platform::FinishResult::NAME_TAKEN: break;
    }
    return ST_CANT_OPEN_OUT;
}

// Puts the finished output in place. Consent was given for the file the
// name held when quv looked (or for none): a file that has taken the name
// since is replaced only after the question, asked again here, unless
// overwrite is set. ST_USER_ABORT or ST_NO_ANSWER leave that file alone.
// asked tells whether the question was asked (the progress line ended).
Status place_output(const std::string& out_name, bool overwrite, const ProgressLine& progress, ConversionFiles& files,
    bool& asked)
{
    platform::FinishResult finished = platform::finish_output(files.place, files.out, overwrite);
    while (finished == platform::FinishResult::NAME_TAKEN) {
        // The unfinished progress line ends before the question.
        if (!asked)
            show_text(progress, "\n");
        asked = true;
        int key = ask_to_overwrite(out_name);
        if (key < 0 || key == 'n' || key == 'N') {
            platform::discard_output(files.place, files.out);
            return key < 0 ? ST_NO_ANSWER : ST_USER_ABORT;
        }
        platform::note_output_place(files.place);
        finished = platform::finish_output(files.place, files.out, false);
    }
    return finish_status(finished);
}

}  // namespace

Status convert_file(const std::string& in_name, const std::string& out_name, bool overwrite, bool packed, StampFn stamp,
    const Direction& direction)
{
    // Every buffer is taken before anything is created: running out of
    // memory must not cost a file.
    ConversionFiles files;
    Reader in(read_handle, &files.in);
    Writer out(write_handle, &files.out.handle);
    ByteBlock scratch(ENGINE_SCRATCH_SIZE);
    Status opened = open_conversion_files(in_name, out_name, overwrite, files);
    if (opened != ST_OK)
        return opened;

    ProgressLine progress = start_progress_line(files.out.handle, out_name);
    show_name(progress, in_name);
    show_text(progress, direction.from_mark);

    translate(direction.which, packed, in, out, scratch.data());
    flush(out);
    Status status = translation_status(in, out);
    Status stamped = ST_OK;
    if (status == ST_OK && stamp != nullptr)
        stamped = stamp(files.out.handle, files.in);
    bool asked = false;
    if (status == ST_OK)
        status = place_output(out_name, overwrite, progress, files, asked);
    else
        platform::discard_output(files.place, files.out);
    platform::close_handle(files.in);
    if (status != ST_OK) {
        if (!asked)
            show_text(progress, "\n");
        return status;
    }
    // The line was ended for the question: it is shown whole again.
    if (asked) {
        show_name(progress, in_name);
        show_text(progress, direction.from_mark);
    }

    show_name(progress, out_name);
    show_text(progress, direction.to_mark);
    show_text(progress, "\n");
    return stamped;
}

}  // namespace quv
