/*
 * Builds the table by constant initialization, row 43 holding 32 bytes of 43, so no start-up code
 * runs.
 */
#include "core/byte_splats.h"

namespace quv {

namespace {

constexpr ByteSplats make_byte_splats()
{
    ByteSplats s{};
    for (int value = 0; value < 256; ++value)
        for (unsigned char& lane : s.of[value])
            lane = static_cast<unsigned char>(value);
    return s;
}

}  // namespace

const ByteSplats byte_splats = make_byte_splats();

}  // namespace quv
