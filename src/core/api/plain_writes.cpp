#include "core/api/plain_writes.h"

#include <cstring>

#include "core/mdc_format.h"

namespace quv {

namespace {

bool has_pair(const unsigned char* p, const unsigned char* end, unsigned char first, unsigned char second)
{
    for (const void* q; (q = std::memchr(p, second, static_cast<std::size_t>(end - p))) != nullptr;) {
        const auto* at = static_cast<const unsigned char*>(q);
        if (at > p && at[-1] == first)
            return true;
        p = at + 1;
    }
    return false;
}

// After a line feed, the place in either notation is outside a comment line.
const unsigned char* past_first_line_feed(const unsigned char* in, const unsigned char* end)
{
    const void* lf = std::memchr(in, '\n', static_cast<std::size_t>(end - in));
    return lf == nullptr ? end : static_cast<const unsigned char*>(lf) + 1;
}

// From outside a comment line, every MDC byte gives one or more, but for a
// ';' or ";#" held to the end, and a line dropped whole: one that opens
// ";" Ctrl-Z or ";#@".
std::size_t least_mdt_from_mdc(const unsigned char* p, const unsigned char* end)
{
    if (has_pair(p, end, ';', CTRL_Z) || has_pair(p, end, '#', '@'))
        return 0;
    const auto size = static_cast<std::size_t>(end - p);
    return size > 2 ? size - 2 : 0;
}

// From outside a comment line, unpacked: a note and its accidental give
// one byte for two, every other byte one, but for an octave command and
// the byte it takes, Ctrl-Z, and what is held to the end (a note that may
// yet have an accidental, a ';').
std::size_t least_mdc_from_mdt(const unsigned char* p, const unsigned char* end)
{
    std::size_t lost = 0;
    for (const unsigned char* q = p; q < end; ++q) {
        const unsigned char c = *q;
        lost += (c == 'O' || c == 'o') ? 2 : c == CTRL_Z ? 1 : 0;
    }
    const auto size = static_cast<std::size_t>(end - p);
    const std::size_t halves = size > lost ? (size - lost) / 2 : 0;
    return halves > 2 ? halves - 2 : 0;  // less a note and a ';' held
}

}  // namespace

std::size_t least_output(quv_direction direction, bool packed, const unsigned char* in, std::size_t size)
{
    if (!covers_worked_out(direction, packed))
        return 0;
    const unsigned char* const end = in + size;
    const unsigned char* const outside = past_first_line_feed(in, end);
    return direction == QUV_MDC_TO_MDT ? least_mdt_from_mdc(outside, end) : least_mdc_from_mdt(outside, end);
}

std::size_t plain_part(quv_direction direction, bool packed, const unsigned char* in, std::size_t size)
{
    if (size <= EXACT_TAIL)
        return 0;
    const std::size_t plain = size - EXACT_TAIL;
    return least_output(direction, packed, in + plain, EXACT_TAIL) >= PLAIN_STORE_REACH ? plain : 0;
}

}  // namespace quv
