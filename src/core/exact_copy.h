// A copy of a short run of bytes that stores nothing past its end, for the
// loops whose writer's block may be the library caller's memory.
#pragma once

#include <cstddef>
#include <cstring>

namespace quv {

// Copies n bytes from src to dst (which do not overlap) in a few moves of
// fixed size, inline: a call to memcpy would cost the loops around it their
// registers. The last move overlaps the one before rather than pass the end.
inline void copy_exactly(unsigned char* dst, const unsigned char* src, std::size_t n)
{
    if (n >= 16) {
        for (std::size_t i = 0; i + 16 < n; i += 16)
            std::memcpy(dst + i, src + i, 16);
        std::memcpy(dst + n - 16, src + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(dst, src, 8);
        std::memcpy(dst + n - 8, src + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(dst, src, 4);
        std::memcpy(dst + n - 4, src + n - 4, 4);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            dst[i] = src[i];
    }
}

// What write(bytes) puts at bytes (at most Size of them), at o and nothing
// past it: through a buffer of its own, then copied exactly. For writes
// that store more than they keep.
template <std::size_t Size, class Write>
inline unsigned char* write_exactly(unsigned char* o, Write write)
{
    unsigned char bytes[Size];
    const auto n = static_cast<std::size_t>(write(bytes) - bytes);
    copy_exactly(o, bytes, n);
    return o + n;
}

}  // namespace quv
