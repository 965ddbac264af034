// A writer straight into a library caller's output room: while its block is
// the room the writer is exact, so the translate loops store nothing there
// past the bytes they keep, unless told to write plainly for output that
// later bytes of the same call surely cover. Once the room is full the
// block becomes a spill buffer of the library's: quv_convert only counts
// what goes there (to tell the room the output needs), the stream keeps it
// for its next call.
#pragma once

#include <cstddef>

#include "core/byte_stream.h"

namespace quv {

class RoomWriter {
public:
    RoomWriter(unsigned char* room, std::size_t room_size, unsigned char* spill, std::size_t spill_size);
    RoomWriter(const RoomWriter&) = delete;
    RoomWriter& operator=(const RoomWriter&) = delete;

    Writer& writer() { return writer_; }

    // Plain, the loops may store past the bytes they keep, within the room:
    // only for output that the call's later output surely covers by
    // PLAIN_STORE_REACH bytes (core/byte_stream.h, core/api/plain_writes.h).
    void write_plainly(bool plain) { writer_.exact = in_room_ && !plain; }

    // Every byte written, the counted ones too; SIZE_MAX when past it.
    std::size_t total() const;
    // The bytes in the spill buffer now, at its start: all that passed the
    // room while the spill buffer never filled.
    std::size_t spilled() const { return in_room_ ? 0 : writer_.len; }

private:
    static bool count(void* sink, const unsigned char* bytes, std::size_t len);
    void go_on_in_spill();

    Writer writer_;
    unsigned char* spill_;
    std::size_t spill_size_;
    bool in_room_ = true;
    std::size_t counted_ = 0;  // the room's bytes once full, and those flushed past it
};

}  // namespace quv
