#include "core/api/room_writer.h"

#include <limits>

namespace quv {

RoomWriter::RoomWriter(unsigned char* room, std::size_t room_size, unsigned char* extra, std::size_t extra_size,
    Beyond beyond)
    : writer_(spill, this, 0), extra_(extra), extra_size_(extra_size), beyond_(beyond)
{
    // A writer over no room at all would never flush: start in the extra.
    if (room_size > 0) {
        writer_.block.view(room, room_size);
        writer_.exact = true;
    } else {
        go_on_in_extra();
    }
}

void RoomWriter::go_on_in_extra()
{
    spilled_ = true;
    writer_.block.view(extra_, extra_size_);
    writer_.exact = false;  // the library's own bytes
}

// Flush calls this with the block full: first the caller's room, then (when
// counting) the extra buffer again and again.
bool RoomWriter::spill(void* sink, const unsigned char* /*bytes*/, std::size_t len)
{
    RoomWriter& w = *static_cast<RoomWriter*>(sink);
    if (!w.spilled_) {
        w.room_filled_ = len;
        w.go_on_in_extra();
        w.writer_.paused = w.beyond_ == Beyond::KEEP;
        return true;
    }
    if (w.beyond_ == Beyond::KEEP)
        return false;  // the spill is full: a bound did not hold
    constexpr std::size_t limit = std::numeric_limits<std::size_t>::max();
    w.counted_ = len > limit - w.counted_ ? limit : w.counted_ + len;
    return true;
}

std::size_t RoomWriter::total() const
{
    constexpr std::size_t limit = std::numeric_limits<std::size_t>::max();
    std::size_t sum = in_room();
    for (std::size_t part : {counted_, kept()})
        sum = part > limit - sum ? limit : sum + part;
    return sum;
}

}  // namespace quv
