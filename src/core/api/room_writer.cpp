#include "core/api/room_writer.h"

#include <algorithm>
#include <limits>

namespace quv {

RoomWriter::RoomWriter(unsigned char* room, std::size_t room_size, unsigned char* buffer, std::size_t buffer_size)
    : writer_(take, this, 0), room_(room), room_left_(room_size)
{
    writer_.block.view(buffer, buffer_size);
}

bool RoomWriter::take(void* sink, const unsigned char* bytes, std::size_t len)
{
    RoomWriter& w = *static_cast<RoomWriter*>(sink);
    std::size_t into_room = std::min(len, w.room_left_);
    std::copy_n(bytes, into_room, w.room_);
    w.room_ += into_room;
    w.room_left_ -= into_room;
    constexpr std::size_t limit = std::numeric_limits<std::size_t>::max();
    w.total_ = len > limit - w.total_ ? limit : w.total_ + len;
    return true;
}

}  // namespace quv
