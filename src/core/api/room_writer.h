// A writer for quv_convert: the translation writes into a buffer of the
// library's, and each full buffer goes into the caller's room, and past the
// room's end is only counted (to tell the room it needs). The kernels store
// a few bytes past those they keep, into the block they are given, so no
// block of theirs is ever the caller's memory.
#pragma once

#include <cstddef>

#include "core/byte_stream.h"

namespace quv {

class RoomWriter {
public:
    RoomWriter(unsigned char* room, std::size_t room_size, unsigned char* buffer, std::size_t buffer_size);
    RoomWriter(const RoomWriter&) = delete;
    RoomWriter& operator=(const RoomWriter&) = delete;

    Writer& writer() { return writer_; }

    // Hands on what the buffer still holds; call once the translation ends.
    void finish() { flush(writer_); }

    // Every byte written, the counted ones too; SIZE_MAX when past it.
    std::size_t total() const { return total_; }

private:
    static bool take(void* sink, const unsigned char* bytes, std::size_t len);

    Writer writer_;
    unsigned char* room_;
    std::size_t room_left_;
    std::size_t total_ = 0;
};

}  // namespace quv
