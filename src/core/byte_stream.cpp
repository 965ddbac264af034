/*
 * Moves bytes between blocks and the callbacks that fill or drain them; the flags stick, so a
 * callback that ended or failed isn't called again.
 */
#include "core/byte_stream.h"

#include <algorithm>

namespace quv {

bool refill(Reader& in)
{
    if (in.ended || in.failed)
        return false;
    long got = in.read_fn(in.source, in.block.data(), in.block.size());
    if (got <= 0) {
        if (got < 0)
            in.failed = true;
        in.ended = true;
        return false;
    }
    in.pos = 0;
    in.end = static_cast<std::size_t>(got);
    return true;
}

bool flush(Writer& out)
{
    if (!out.failed && out.len > 0 && !out.write_fn(out.sink, out.block.data(), out.len))
        out.failed = true;
    // Emptied even after a failure, so put_bytes finds room and its loop ends, the bytes
    // discarded.
    out.len = 0;
    return !out.failed;
}

void put_bytes(Writer& out, std::string_view bytes)
{
    put_bytes(out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

void put_bytes(Writer& out, const unsigned char* bytes, std::size_t count)
{
    while (count > 0) {
        // A full block goes out only when another byte comes, so an exact fill stays buffered
        // until a later flush.
        if (out.len == out.block.size())
            flush(out);
        std::size_t take = std::min(count, out.block.size() - out.len);
        std::copy_n(bytes, take, out.block.data() + out.len);
        out.len += take;
        bytes += take;
        count -= take;
    }
}

}  // namespace quv
