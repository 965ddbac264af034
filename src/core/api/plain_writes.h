// How much of a call's input may go through the loops' plain writes into
// the caller's room. A plain store may put bytes past those it keeps, which
// the bytes after it cover; what a call ends with goes exactly, and only
// when that end surely gives enough output to cover what the plain stores
// before it put past their bytes.
#pragma once

#include <cstddef>

#include "core/byte_stream.h"
#include "quv.h"

namespace quv {

// The input a call ends with that goes through exact writes: enough for a
// line of score to come first and still leave PLAIN_STORE_REACH.
inline constexpr std::size_t EXACT_TAIL = 1024;

// True when least_output is worked out for the direction: all but packed
// MDT, whose bytes may all be dropped.
inline bool covers_worked_out(quv_direction direction, bool packed) { return direction == QUV_MDC_TO_MDT || !packed; }

// The least output size bytes at in give from any state of a conversion
// (0 where it is not worked out).
std::size_t least_output(quv_direction direction, bool packed, const unsigned char* in, std::size_t size);

// How many of a call's size input bytes at in may be written plainly: all
// but its last EXACT_TAIL, when those surely give PLAIN_STORE_REACH bytes;
// else none.
std::size_t plain_part(quv_direction direction, bool packed, const unsigned char* in, std::size_t size);

}  // namespace quv
