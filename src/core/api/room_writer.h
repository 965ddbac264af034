// A writer straight into the caller's output room that, once the room is
// full, goes on into a buffer of the library's: kept there (a stream's
// spill, handed out by its later calls; the writer pauses, so the
// translation stops soon after) or only counted (quv_convert telling the
// room it needs). While the block is the room the writer is exact: the
// translate loops then store nothing past the bytes they keep.
#pragma once

#include <cstddef>

#include "core/byte_stream.h"

namespace quv {

class RoomWriter {
public:
    enum class Beyond { KEEP, COUNT };

    RoomWriter(unsigned char* room, std::size_t room_size, unsigned char* extra, std::size_t extra_size, Beyond beyond);
    RoomWriter(const RoomWriter&) = delete;
    RoomWriter& operator=(const RoomWriter&) = delete;

    Writer& writer() { return writer_; }

    // Bytes in the caller's room, and kept in the extra buffer.
    std::size_t in_room() const { return spilled_ ? room_filled_ : writer_.len; }
    std::size_t kept() const { return spilled_ ? writer_.len : 0; }
    // Every byte written, the counted ones too; SIZE_MAX when past it.
    std::size_t total() const;

private:
    static bool spill(void* sink, const unsigned char* bytes, std::size_t len);
    void go_on_in_extra();

    Writer writer_;
    unsigned char* extra_;
    std::size_t extra_size_;
    Beyond beyond_;
    bool spilled_ = false;
    std::size_t room_filled_ = 0;
    std::size_t counted_ = 0;
};

}  // namespace quv
