// The library's calls that need no stream: one-shot conversion and its
// bound, the version and the status strings.
#include "quv.h"

#include <algorithm>
#include <cstdlib>

#include "core/api/conversion.h"
#include "core/api/plain_writes.h"
#include "core/api/room_writer.h"
#include "core/cpu_level.h"

namespace {

struct StatusText {
    int status;
    const char* text;
};

constexpr StatusText status_texts[] = {
    {QUV_OK, "progress made"},
    {QUV_DONE, "conversion done"},
    {QUV_ERR_NULL, "a required pointer is NULL"},
    {QUV_ERR_ARGUMENT, "unknown direction, flag or level"},
    {QUV_ERR_NO_MEMORY, "out of memory"},
    {QUV_ERR_FINISHED, "the stream has ended"},
    {QUV_ERR_ROOM, "the output does not fit the room given"},
    {QUV_ERR_UNSUPPORTED, "this CPU cannot run that level"},
};

// Where output past the caller's room is counted, a block at a time (the
// output goes straight into the room).
constexpr std::size_t COUNTING_SIZE = std::size_t{4} * 1024;

// The call's one allocation, of a fixed size, so that its frame stays small
// on any thread.
struct ConvertArea {
    unsigned char scratch[quv::ENGINE_SCRATCH_SIZE];
    unsigned char counting[COUNTING_SIZE];
};
// The input goes in pieces of the size the program reads: the per-byte step
// of a level may take a whole piece at once, and it runs best on a piece
// that stays in the cache.
constexpr std::size_t READ_PIECE = std::size_t{64} * 1024;

}  // namespace

extern "C" {

const char* quv_version(void) { return QUV_VERSION_STRING; }

unsigned quv_version_number(void) { return QUV_VERSION_NUMBER; }

const char* quv_status_string(int status)
{
    for (const StatusText& s : status_texts)
        if (s.status == status)
            return s.text;
    return "unknown status";
}

size_t quv_convert_bound(quv_direction direction, unsigned flags, size_t in_size)
{
    std::size_t bound = 0;
    if (!quv::valid_direction(direction) || !quv::valid_flags(flags) || !quv::output_bound(direction, in_size, bound))
        return 0;
    return bound;
}

quv_status quv_convert(quv_direction direction, unsigned flags, const unsigned char* in, size_t in_size,
    unsigned char* out, size_t out_room, size_t* out_size)
{
    if (out_size == nullptr)
        return QUV_ERR_NULL;
    *out_size = 0;
    if ((in == nullptr && in_size > 0) || (out == nullptr && out_room > 0))
        return QUV_ERR_NULL;
    if (!quv::valid_direction(direction) || !quv::valid_flags(flags))
        return QUV_ERR_ARGUMENT;

    auto* area = static_cast<ConvertArea*>(std::malloc(sizeof(ConvertArea)));
    if (area == nullptr)
        return QUV_ERR_NO_MEMORY;
    std::size_t total = 0;
    {
        const bool packed = (flags & QUV_PACKED) != 0;
        quv::RoomWriter room(out, out_room, area->counting, COUNTING_SIZE);
        const quv::CpuLevel level = quv::active_cpu_level();
        quv::Translation conversion(direction, packed, level, area->scratch);
        quv::Reader reader(nullptr, nullptr, 0);
        // Plain writes up to the input's last stretch, if it covers them.
        const std::size_t plain_end =
            quv::plain_writes_pay(level) ? quv::plain_part(direction, packed, in, in_size) : 0;
        for (std::size_t at = 0; at < in_size; at += reader.pos) {
            const std::size_t stop = at < plain_end ? plain_end : in_size;
            room.write_plainly(at < plain_end);
            quv::lend(reader, in + at, std::min(stop - at, READ_PIECE));
            conversion.take(reader, room.writer());
        }
        room.write_plainly(false);
        conversion.end(room.writer());
        total = room.total();
    }
    std::free(area);

    *out_size = total;
    return total > out_room ? QUV_ERR_ROOM : QUV_DONE;
}

}  // extern "C"
