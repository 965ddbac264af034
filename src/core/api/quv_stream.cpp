// The streaming converter: the caller's input is translated where it lies,
// straight into the caller's room (an exact writer: the translate loops store
// nothing there past the bytes they keep). A piece is lent only as long as
// its output surely fits the room and a fixed spill buffer together; the
// translation pauses once the room is full, and the bytes of its last step
// that did not fit wait in the spill, handed out first by the next call.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "core/api/conversion.h"
#include "core/api/room_writer.h"
#include "quv.h"

namespace {

// A piece is cut so that its output surely fits the room and this together,
// and every cut costs the kernels a short per-byte stretch: with this much,
// a 64 KiB read of either (MDC's output may be four times as long) goes in
// uncut whatever the room. The translation pauses once the room is full, so
// in practice only the last step's few bytes wait here.
constexpr std::size_t SPILL_SIZE = std::size_t{256} * 1024;

// How much of in_left to lend the translation with room_left.
std::size_t piece_for(quv_direction direction, std::size_t in_left, std::size_t room_left)
{
    std::size_t space = room_left > SIZE_MAX - SPILL_SIZE ? SIZE_MAX : room_left + SPILL_SIZE;
    return std::min(in_left, quv::largest_piece(direction, space));
}

}  // namespace

struct quv_stream {
    quv_direction direction;
    bool packed;
    quv::CpuLevel level;  // the level when it was made, kept through resets
    quv::Translation conversion;
    bool input_ended = false;  // all input was taken, and the end written
    bool finished = false;     // QUV_DONE was given
    std::size_t spill_at = 0;
    std::size_t spill_left = 0;
    unsigned char spill[SPILL_SIZE];
    // The scalar engine's work area, here rather than on the caller's stack.
    unsigned char scratch[quv::ENGINE_SCRATCH_SIZE];

    quv_stream(quv_direction d, bool p, quv::CpuLevel l)
        : direction(d), packed(p), level(l), conversion(d, p, l, scratch)
    {
    }

    // Hands out spilt bytes; returns how many went into out.
    std::size_t drain(unsigned char* out, std::size_t room)
    {
        std::size_t n = std::min(room, spill_left);
        std::copy_n(spill + spill_at, n, out);
        spill_at += n;
        spill_left -= n;
        return n;
    }

    // Translates what it can of a piece into the room, and past it into the
    // spill; with last, the end too once the whole piece is taken. Returns
    // the bytes written into the room; sets taken to the input taken.
    std::size_t translate(const unsigned char* in, std::size_t in_size, unsigned char* out, std::size_t room, bool last,
        std::size_t& taken)
    {
        quv::Reader reader(nullptr, nullptr, 0);
        quv::lend(reader, in, in_size);
        quv::RoomWriter writer(out, room, spill, SPILL_SIZE, quv::RoomWriter::Beyond::KEEP);
        conversion.take(reader, writer.writer());
        taken = reader.pos;
        if (last && taken == in_size) {
            conversion.end(writer.writer());
            input_ended = true;
        }
        spill_at = 0;
        spill_left = writer.kept();
        return writer.in_room();
    }
};

extern "C" {

quv_status quv_stream_new(quv_stream** stream, quv_direction direction, unsigned flags)
{
    if (stream == nullptr)
        return QUV_ERR_NULL;
    *stream = nullptr;
    if (!quv::valid_direction(direction) || !quv::valid_flags(flags))
        return QUV_ERR_ARGUMENT;
    // malloc and a construction in place: no C++ run-time behind the library.
    void* memory = std::malloc(sizeof(quv_stream));
    if (memory == nullptr)
        return QUV_ERR_NO_MEMORY;
    *stream = ::new (memory) quv_stream(direction, (flags & QUV_PACKED) != 0, quv::active_cpu_level());
    return QUV_OK;
}

void quv_stream_free(quv_stream* stream)
{
    if (stream == nullptr)
        return;
    stream->~quv_stream();
    std::free(stream);
}

quv_status quv_stream_reset(quv_stream* stream)
{
    if (stream == nullptr)
        return QUV_ERR_NULL;
    stream->conversion = quv::Translation(stream->direction, stream->packed, stream->level, stream->scratch);
    stream->input_ended = false;
    stream->finished = false;
    stream->spill_at = 0;
    stream->spill_left = 0;
    return QUV_OK;
}

quv_status quv_stream_convert(quv_stream* stream, const unsigned char* in, size_t in_size, size_t* in_used,
    unsigned char* out, size_t out_room, size_t* out_made, int end_of_input)
{
    if (in_used != nullptr)
        *in_used = 0;
    if (out_made != nullptr)
        *out_made = 0;
    if (stream == nullptr || in_used == nullptr || out_made == nullptr || (in == nullptr && in_size > 0) ||
        (out == nullptr && out_room > 0))
        return QUV_ERR_NULL;
    if (stream->finished)
        return QUV_ERR_FINISHED;

    std::size_t used = 0;
    std::size_t made = 0;
    quv_status status = QUV_OK;
    for (;;) {
        if (stream->spill_left > 0)
            made += stream->drain(out + made, out_room - made);
        if (stream->spill_left > 0)
            break;  // the room is full
        if (stream->input_ended) {
            stream->finished = true;
            status = QUV_DONE;
            break;
        }
        std::size_t in_left = in_size - used;
        if ((in_left == 0 && end_of_input == 0) || (made == out_room && out_room > 0))
            break;
        std::size_t piece = piece_for(stream->direction, in_left, out_room - made);
        bool last = end_of_input != 0 && piece == in_left;
        std::size_t taken = 0;
        made += stream->translate(in + used, piece, out + made, out_room - made, last, taken);
        used += taken;
    }
    *in_used = used;
    *out_made = made;
    return status;
}

}  // extern "C"
