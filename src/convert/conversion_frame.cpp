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

    // Emptying the output would destroy the input it really is.
    if (platform::is_same_file(files.in, out_name.c_str())) {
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

    files.out = platform::open_output(out_name.c_str());
    if (files.out < 0) {
        platform::close_handle(files.in);
        return ST_CANT_OPEN_OUT;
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

Status convert_file(const std::string& in_name, const std::string& out_name, bool overwrite,
                    bool packed, const Direction& direction)
{
    ConversionFiles files;
    Status opened = open_conversion_files(in_name, out_name, overwrite, files);
    if (opened != ST_OK)
        return opened;

    print(in_name);
    print(direction.from_mark);

    Status status;
    {
        Reader in(read_handle, &files.in);
        Writer out(write_handle, &files.out);
        direction.translate(in, out, packed);
        flush(out);
        status = translation_status(in, out);
    }
    // Some file systems report a failed write only at close. A partial
    // output is deleted only when it is an ordinary file, never a device.
    bool out_is_regular = platform::is_regular_file(files.out);
    if (!platform::close_handle(files.out) && status == ST_OK)
        status = ST_WRITE_ERROR;
    if (status != ST_OK) {
        print("\n");
        platform::close_handle(files.in);
        if (out_is_regular)
            platform::remove_name(out_name.c_str());
        return status;
    }

    print(out_name);
    print(direction.to_mark);
    print("\n");
    platform::close_handle(files.in);
    return ST_OK;
}

}  // namespace quv
