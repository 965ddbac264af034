// What the library's calls add to a translation: their checks, input lent
// piece by piece, and the bounds that tell how much input a given output
// room is sure to hold.
#pragma once

#include <cstddef>

#include "core/byte_stream.h"
#include "core/translation.h"
#include "quv.h"

namespace quv {

bool valid_direction(quv_direction direction);
bool valid_flags(unsigned flags);

// The most output that in_size more input bytes and the end of the input
// can give, from any state of a conversion; false when it passes SIZE_MAX.
bool output_bound(quv_direction direction, std::size_t in_size, std::size_t& bound);

// The most input whose output_bound fits in room.
std::size_t largest_piece(quv_direction direction, std::size_t room);

// Lends the reader size bytes at data as its one and last block.
void lend(Reader& in, const unsigned char* data, std::size_t size);

}  // namespace quv
