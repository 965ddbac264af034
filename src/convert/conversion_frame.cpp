#include "convert/conversion_frame.h"

#include <cstdio>

#include "platform/platform.h"

namespace quv {

namespace {

constexpr const char* OVERWRITE_QUESTION = " is already existent. over write? (y/n) ";

long read_handle(void* source, unsigned char* buf, std::size_t cap)
{
    return platform::read_block(*static_cast<int*>(source), buf, cap);
}

bool write_handle(void* sink, const unsigned char* buf, std::size_t len)
{
    return platform::write_block(*static_cast<int*>(sink), buf, len);
}

// A progress line that cannot be shown is no reason to fail the conversion.
void print(std::string_view text) { (void)std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

Status open_conversion_files(const std::string& in_name, const std::string& out_name,
                             bool overwrite, ConversionFiles& files)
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
        print(out_name);
        print(OVERWRITE_QUESTION);
        int key = platform::wait_for_key("yYnN");
        print("\n");
        if (key < 0) {
            platform::close_handle(files.in);
            return ST_NO_ANSWER;
        }
        if (key == 'n' || key == 'N')
            return ST_USER_ABORT;
    }

    platform::OpenResult opened = placed
                                      ? platform::open_output(files.place, files.in, files.out)
                                      : platform::OpenResult::FAILED;
    if (opened != platform::OpenResult::OK) {
        platform::close_handle(files.in);
        return opened == platform::OpenResult::IS_INPUT ? ST_SAME_NAME : ST_CANT_OPEN_OUT;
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
    case platform::FinishResult::OK:
        return ST_OK;
    case platform::FinishResult::WRITE_FAILED:
        return ST_WRITE_ERROR;
    case platform::FinishResult::NOT_PLACED:
        break;
    }
    return ST_CANT_OPEN_OUT;
}

}  // namespace

Status convert_file(const std::string& in_name, const std::string& out_name, bool overwrite,
                    bool packed, StampFn stamp, const Direction& direction)
{
    // Every buffer is taken before anything is created: running out of
    // memory must not cost a file.
    ConversionFiles files;
    Reader in(read_handle, &files.in);
    Writer out(write_handle, &files.out.handle);
    Status opened = open_conversion_files(in_name, out_name, overwrite, files);
    if (opened != ST_OK)
        return opened;

    print(in_name);
    print(direction.from_mark);

    direction.translate(in, out, packed);
    flush(out);
    Status status = translation_status(in, out);
    Status stamped = ST_OK;
    if (status == ST_OK && stamp != nullptr)
        stamped = stamp(files.out.handle, files.in);
    if (status == ST_OK)
        status = finish_status(platform::finish_output(files.place, files.out));
    else
        platform::discard_output(files.place, files.out);
    platform::close_handle(files.in);
    if (status != ST_OK) {
        print("\n");
        return status;
    }

    print(out_name);
    print(direction.to_mark);
    print("\n");
    return stamped;
}

}  // namespace quv
