// The rest of a comment line, copied or skipped through its line feed in
// one piece: the same for the driver loops, the chunk loops and the scalar
// engines of both directions, so that a line ends alike on every path.
#pragma once

#include <cstddef>
#include <cstring>

#include "core/byte_stream.h"

namespace quv {

// What is left of a line from some byte on.
struct LineRest {
    std::size_t size;  // through its line feed, or to the end searched
    bool ended;        // the line feed is in it
};

inline LineRest line_rest(const unsigned char* p, const unsigned char* end)
{
    const auto left = static_cast<std::size_t>(end - p);
    const void* lf = std::memchr(p, '\n', left);
    if (lf == nullptr)
        return {left, false};
    return {static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - p) + 1, true};
}

// Copies the rest to o when kept, or skips it; o must have room for it.
inline void take_line_rest(const unsigned char*& p, LineRest rest, unsigned char*& o, bool keep)
{
    if (keep) {
        std::memcpy(o, p, rest.size);
        o += rest.size;
    }
    p += rest.size;
}

// The line through its line feed, or nothing at all when the line feed is
// not before end or the kept line would not fit before o_end.
inline bool take_whole_line(const unsigned char*& p, const unsigned char* end, unsigned char*& o,
    const unsigned char* o_end, bool keep)
{
    const LineRest rest = line_rest(p, end);
    if (!rest.ended || (keep && static_cast<std::size_t>(o_end - o) < rest.size))
        return false;
    take_line_rest(p, rest, o, keep);
    return true;
}

// The rest of the line from the reader's block into the writer; returns
// whether the line ended in the block.
inline bool put_line_rest(Reader& in, Writer& out, bool keep)
{
    const unsigned char* p = in.block.data() + in.pos;
    const LineRest rest = line_rest(p, in.block.data() + in.end);
    if (keep)
        put_bytes(out, p, rest.size);
    in.pos += rest.size;
    return rest.ended;
}

}  // namespace quv
