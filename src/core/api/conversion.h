// One conversion in either direction, as the library's calls run it: the
// translation split over input lent piece by piece, and the bounds that tell
// how much input a given output room is sure to hold.
#pragma once

#include <cstddef>

#include "core/byte_stream.h"
#include "core/cpu_level.h"
#include "core/mdc_to_mdt.h"
#include "core/mdt_to_mdc.h"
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

// Runs at the level it is made with, whatever is chosen later.
class Conversion {
public:
    Conversion(quv_direction direction, bool packed, CpuLevel level)
        : direction_(direction), packed_(packed), level_(level) {}

    // Translates all the reader holds, or up to where the writer pauses; the
    // first call begins the translation.
    void take(Reader& in, Writer& out);
    // Writes what the end of the input leaves.
    void end(Writer& out);

private:
    void begin(Writer& out);

    quv_direction direction_;
    bool packed_;
    CpuLevel level_;
    bool begun_ = false;
    MdtTranslation mdt_{};
    MdcTranslation mdc_{};
};

}  // namespace quv
