#include "core/api/room_writer.h"

#include <limits>

namespace quv {

RoomWriter::RoomWriter(unsigned char* room, std::size_t room_size, unsigned char* spill, std::size_t spill_size)
    : writer_(count, this, 0), spill_(spill), spill_size_(spill_size)
{
    // A writer over no room at all would never flush: spill from the start.
    if (room_size > 0) {
        writer_.block.view(room, room_size);
        writer_.exact = true;
    } else {
        go_on_in_spill();
    }
}

void RoomWriter::go_on_in_spill()
{
    in_room_ = false;
    writer_.block.view(spill_, spill_size_);
    writer_.exact = false;  // the library's own bytes
}

// Flush calls this with the block full: first the caller's room, then the
// spill buffer again and again.
bool RoomWriter::count(void* sink, const unsigned char* /*bytes*/, std::size_t len)
{
    RoomWriter& w = *static_cast<RoomWriter*>(sink);
    if (w.in_room_)
        w.go_on_in_spill();
    constexpr std::size_t limit = std::numeric_limits<std::size_t>::max();
    w.counted_ = len > limit - w.counted_ ? limit : w.counted_ + len;
    return true;
}

std::size_t RoomWriter::total() const
{
    constexpr std::size_t limit = std::numeric_limits<std::size_t>::max();
    return writer_.len > limit - counted_ ? limit : counted_ + writer_.len;
}

}  // namespace quv
