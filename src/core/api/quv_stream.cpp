// The streaming converter: the caller's input is translated where it lies,
// a piece at a time, straight into the caller's room; each piece is sized
// by the output the stream has made so far for its input, to just fill the
// room, and only what passes the room is staged, to wait for the next call.
// The room is the caller's, so the kernels' plain writes, which store a few
// bytes past those they keep, may go only where later output of the same
// call surely covers them: the call's last stretch goes exactly, and where
// that stretch is not sure to give enough (core/api/plain_writes.h) the
// whole call does. Packed MDT has no such bound; at a level whose exact
// writes cost more than a copy it goes through a fixed staging buffer (the
// piece cut so that its output surely fits it), handed out from there.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "core/api/conversion.h"
#include "core/api/plain_writes.h"
#include "core/api/room_writer.h"
#include "core/cpu_level.h"
#include "quv.h"

namespace {

// A piece is cut so that its output surely fits this, and every cut costs
// the kernels a short per-byte stretch: with this much, a 64 KiB read of
// either (MDC's output may be four times as long) goes in uncut.
constexpr std::size_t STAGING_SIZE = std::size_t{256} * 1024;

// The least input a piece takes, so that a nearly full room still gets
// pieces the kernels run on; what passes the room is staged.
constexpr std::size_t LEAST_PIECE = 256;

}  // namespace

struct quv_stream {
    quv_direction direction;
    bool packed;
    quv::CpuLevel level;  // the level when it was made, kept through resets
    bool into_room;       // translates straight into the caller's room
    bool plain_pays;      // and writes plainly there where it may
    quv::Translation conversion;
    bool input_ended = false;     // all input was taken, and the end written
    bool finished = false;        // QUV_DONE was given
    std::size_t input_taken = 0;  // input translated so far
    std::size_t output_made = 0;  // and the output it gave
    std::size_t staged_at = 0;
    std::size_t staged_left = 0;
    unsigned char staging[STAGING_SIZE];
    // The scalar engine's work area, here rather than on the caller's stack.
    unsigned char scratch[quv::ENGINE_SCRATCH_SIZE];

    quv_stream(quv_direction d, bool p, quv::CpuLevel l)
        : direction(d),
          packed(p),
          level(l),
          into_room(quv::exact_writes_at_speed(l) || quv::covers_worked_out(d, p)),
          plain_pays(into_room && quv::plain_writes_pay(l)),
          conversion(d, p, l, scratch)
    {
    }

    // Hands out staged bytes; returns how many went into out.
    std::size_t drain(unsigned char* out, std::size_t room)
    {
        std::size_t n = std::min(room, staged_left);
        std::copy_n(staging + staged_at, n, out);
        staged_at += n;
        staged_left -= n;
        return n;
    }

    // How much of in_left to translate next for a room of this size: as
    // much as gave that much output so far, or, at the start, as much as
    // surely fits it; with no room, what surely fits the staging.
    std::size_t next_piece(std::size_t in_left, std::size_t room) const
    {
        const std::size_t most = quv::largest_piece(direction, STAGING_SIZE);
        if (room == 0)
            return std::min(in_left, most);
        std::size_t piece = quv::largest_piece(direction, room);
        if (output_made > 0) {
            const double fills =
                static_cast<double>(room) * static_cast<double>(input_taken) / static_cast<double>(output_made);
            piece = fills < static_cast<double>(most) ? static_cast<std::size_t>(fills) : most;
        }
        return std::min(std::clamp(piece, LEAST_PIECE, most), in_left);
    }

    // Translates a piece into room bytes at out, and what passes them into
    // the staging; its first plain_size bytes with plain writes, the rest,
    // and with last the end, exactly. Returns the bytes put at out.
    std::size_t translate(const unsigned char* in, std::size_t in_size, std::size_t plain_size, bool last,
        unsigned char* out, std::size_t room)
    {
        quv::RoomWriter writer(out, room, staging, STAGING_SIZE);
        quv::Reader reader(nullptr, nullptr, 0);
        if (plain_size > 0) {
            writer.write_plainly(true);
            quv::lend(reader, in, plain_size);
            conversion.take(reader, writer.writer());
            writer.write_plainly(false);
        }
        quv::lend(reader, in + plain_size, in_size - plain_size);
        conversion.take(reader, writer.writer());
        if (last) {
            conversion.end(writer.writer());
            input_ended = true;
        }
        const std::size_t total = writer.total();
        input_taken += in_size;
        output_made += total;
        staged_at = 0;
        staged_left = writer.spilled();
        return total - staged_left;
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
    stream->input_taken = 0;
    stream->output_made = 0;
    stream->staged_at = 0;
    stream->staged_left = 0;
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
    const std::size_t plain_end =
        stream->plain_pays ? quv::plain_part(stream->direction, stream->packed, in, in_size) : 0;
    for (;;) {
        if (stream->staged_left > 0)
            made += stream->drain(out + made, out_room - made);
        if (stream->staged_left > 0)
            break;  // the room is full
        if (stream->input_ended) {
            stream->finished = true;
            status = QUV_DONE;
            break;
        }
        std::size_t in_left = in_size - used;
        if (in_left == 0 && end_of_input == 0)
            break;
        // At a level that keeps the staging, or with the room full, the
        // piece goes to the staging: so input that gives no output is
        // taken even with no room.
        const std::size_t room = stream->into_room ? out_room - made : 0;
        std::size_t piece = stream->next_piece(in_left, room);
        const std::size_t plain = plain_end > used ? std::min(plain_end - used, piece) : 0;
        made += stream->translate(in + used, piece, plain, end_of_input != 0 && piece == in_left, out + made, room);
        used += piece;
    }
    *in_used = used;
    *out_made = made;
    return status;
}

}  // extern "C"
