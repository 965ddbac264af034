// A copy of a short run of bytes that stores nothing past its end, for the
// loops whose writer's block may be the library caller's memory.
#pragma once

#include <cstddef>
#include <cstdint>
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

// A chunk's last store at a level with no store that ends at a given byte:
// the vector's kept bytes packed into a buffer by the level's put_kept,
// then copied exactly.
template <class Vec, class PutKept>
inline unsigned char* put_kept_by_copy(unsigned char* o, Vec v, std::uint64_t keep, PutKept put_kept)
{
    unsigned char bytes[sizeof(Vec)];
    const auto n = static_cast<std::size_t>(put_kept(bytes, v, keep) - bytes);
    copy_exactly(o, bytes, n);
    return o + n;
}

}  // namespace quv
