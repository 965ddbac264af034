// A writer for quv_convert straight into the caller's output room: while
// its block is the room the writer is exact, so the translate loops store
// nothing there past the bytes they keep. Once the room is full the block
// becomes a buffer of the library's, whose bytes are only counted (to tell
// the room the output needs).
#pragma once

#include <cstddef>

#include "core/byte_stream.h"

namespace quv {

class RoomWriter {
public:
    RoomWriter(unsigned char* room, std::size_t room_size, unsigned char* counting, std::size_t counting_size);
    RoomWriter(const RoomWriter&) = delete;
    RoomWriter& operator=(const RoomWriter&) = delete;

    Writer& writer() { return writer_; }

    // Every byte written, the counted ones too; SIZE_MAX when past it.
    std::size_t total() const;

private:
    static bool count(void* sink, const unsigned char* bytes, std::size_t len);
    void go_on_counting();

    Writer writer_;
    unsigned char* counting_;
    std::size_t counting_size_;
    bool in_room_ = true;
    std::size_t counted_ = 0;  // the room's bytes once full, and those flushed past it
};

}  // namespace quv
