// Converts a file with the plain per-byte loops, to check quv's fast paths
// on the benchmark inputs.
//
//   reference_convert {mdt|mdt-packed|mdc} INFILE OUTFILE
#include <cstdio>
#include <cstring>

#include "core/byte_stream.h"
#include "reference/reference_converters.h"

namespace {

// Returns the byte count, which is short or 0 at end of file, and -1 only when the stream's error
// flag is set.
long read_file(void* source, unsigned char* buf, std::size_t cap)
{
    std::size_t got = std::fread(buf, 1, cap, static_cast<std::FILE*>(source));
    return std::ferror(static_cast<std::FILE*>(source)) ? -1 : static_cast<long>(got);
}

bool write_file(void* sink, const unsigned char* buf, std::size_t len)
{
    return std::fwrite(buf, 1, len, static_cast<std::FILE*>(sink)) == len;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fputs("usage: reference_convert {mdt|mdt-packed|mdc} INFILE OUTFILE\n", stderr);
        return 1;
    }
    bool from_mdc = std::strcmp(argv[1], "mdc") == 0;
    bool packed = std::strcmp(argv[1], "mdt-packed") == 0;
    std::FILE* in_file = std::fopen(argv[2], "rb");
    // Opening with "wb" empties an existing OUTFILE before any input is read, so the two names
    // must refer to different files.
    std::FILE* out_file = std::fopen(argv[3], "wb");
    if (in_file == nullptr || out_file == nullptr) {
        std::perror("reference_convert");
        return 1;
    }
    quv::Reader in(read_file, in_file);
    quv::Writer out(write_file, out_file);
    if (from_mdc)
        quv::translate_mdc_to_mdt_reference(in, out, packed);
    else
        quv::translate_mdt_to_mdc_reference(in, out, packed);
    // Has to come before out.failed is read, since this last write can fail too.
    quv::flush(out);
    // stdio buffers as well, so a full disk may show only when fclose writes the rest; its result
    // therefore counts towards the exit status.
    bool ok = !in.failed && !out.failed && std::fclose(out_file) == 0;
    std::fclose(in_file);
    return ok ? 0 : 1;
}
