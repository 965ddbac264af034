// The streaming converter: the caller's input is translated where it lies,
// into a fixed staging buffer, a piece whose output surely fits it at a
// time, and handed out from there into the caller's room; what does not fit
// the room waits for the next call. Never straight into the room: the
// kernels store a few bytes past those they keep, which must not change the
// caller's bytes past what a call reports.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "core/api/conversion.h"
#include "quv.h"

namespace {

// A piece is cut so that its output surely fits this, and every cut costs
// the kernels a short per-byte stretch: with this much, a 64 KiB read of
// either (MDC's output may be four times as long) goes in uncut.
constexpr std::size_t STAGING_SIZE = std::size_t{256} * 1024;

// The staging is made big enough for the output of any piece: never full.
bool staging_full(void* /*sink*/, const unsigned char* /*bytes*/, std::size_t /*len*/) { return false; }

}  // namespace

struct quv_stream {
    quv_direction direction;
    bool packed;
    quv::CpuLevel level;  // the level when it was made, kept through resets
    quv::Translation conversion;
    bool input_ended = false;  // all input was taken, and the end written
    bool finished = false;     // QUV_DONE was given
    std::size_t staged_at = 0;
    std::size_t staged_left = 0;
    unsigned char staging[STAGING_SIZE];
    // The scalar engine's work area, here rather than on the caller's stack.
    unsigned char scratch[quv::ENGINE_SCRATCH_SIZE];

    quv_stream(quv_direction d, bool p, quv::CpuLevel l)
        : direction(d), packed(p), level(l), conversion(d, p, l, scratch)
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

    // Translates a piece into the staging; with last, the end too.
    void translate(const unsigned char* in, std::size_t in_size, bool last)
    {
        quv::Reader reader(nullptr, nullptr, 0);
        quv::lend(reader, in, in_size);
        quv::Writer writer(staging_full, nullptr, 0);
        writer.block.view(staging, STAGING_SIZE);
        conversion.take(reader, writer);
        if (last) {
            conversion.end(writer);
            input_ended = true;
        }
        staged_at = 0;
        staged_left = writer.len;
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
        std::size_t piece = std::min(in_left, quv::largest_piece(stream->direction, STAGING_SIZE));
        stream->translate(in + used, piece, end_of_input != 0 && piece == in_left);
        used += piece;
    }
    *in_used = used;
    *out_made = made;
    return status;
}

}  // extern "C"
