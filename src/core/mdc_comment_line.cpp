// A comment line met inside a chunk loop: the same for every level.
#include <cstring>

#include "core/comment_line.h"
#include "core/mdc_to_mdt_machine.h"

namespace quv {

bool mdc_take_comment_line(MdcMachine& m, const unsigned char*& p, const unsigned char* end, unsigned char*& o,
    const unsigned char* o_end)
{
    // ';' and the two bytes that tell the kind of line, at most.
    if (o_end - o < 3 * static_cast<long>(MDC_MAX_STEP_OUT))
        return false;
    // A step stores more than it keeps: the line's head goes through
    // bytes of its own, as o may be the library caller's memory.
    unsigned char head[3 * MDC_MAX_STEP_OUT];
    std::size_t n = mdc_step(m, *p++, head);
    while (m.col != 0 && !in_line_body(m) && p < end)
        n += mdc_step(m, *p++, head + n);
    std::memcpy(o, head, n);
    o += n;
    if (!in_line_body(m))
        return m.col == 0;  // a line of one or two bytes, or the block ended
    if (!take_whole_line(p, end, o, o_end, !m.suppress))
        return false;
    m.col = 0;
    m.suppress = false;
    return true;
}

}  // namespace quv
