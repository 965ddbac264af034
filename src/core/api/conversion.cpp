#include "core/api/conversion.h"

#include <limits>

#include "core/mdc_format.h"

namespace quv {

namespace {

constexpr std::size_t SIZE_LIMIT = std::numeric_limits<std::size_t>::max();

// Every MDT byte gives at most one MDC byte once the signature is out; the
// signature is written once. An MDC byte gives at most MDC_MAX_STEP_OUT, and
// the end writes nothing.
constexpr std::size_t MDT_SIGNATURE_SIZE = mdc_signature.size();

}  // namespace

bool valid_direction(quv_direction direction) { return direction == QUV_MDT_TO_MDC || direction == QUV_MDC_TO_MDT; }

bool valid_flags(unsigned flags) { return (flags & ~QUV_PACKED) == 0; }

bool output_bound(quv_direction direction, std::size_t in_size, std::size_t& bound)
{
    if (direction == QUV_MDT_TO_MDC) {
        if (in_size > SIZE_LIMIT - MDT_SIGNATURE_SIZE)
            return false;
        bound = in_size + MDT_SIGNATURE_SIZE;
        return true;
    }
    if (in_size > SIZE_LIMIT / MDC_MAX_STEP_OUT)
        return false;
    bound = in_size * MDC_MAX_STEP_OUT;
    return true;
}

std::size_t largest_piece(quv_direction direction, std::size_t room)
{
    if (direction == QUV_MDT_TO_MDC)
        return room > MDT_SIGNATURE_SIZE ? room - MDT_SIGNATURE_SIZE : 0;
    return room / MDC_MAX_STEP_OUT;
}

void lend(Reader& in, const unsigned char* data, std::size_t size)
{
    // A lent block is only read: the reader writes into a block only when it
    // refills one, and this one is marked as the last.
    in.block.view(const_cast<unsigned char*>(data), size);
    in.pos = 0;
    in.end = size;
    in.ended = true;
    in.failed = false;
}

}  // namespace quv
