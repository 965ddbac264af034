// A comment line met inside a chunk loop: the same for every level.
#include "core/comment_line.h"
#include "core/mdc_to_mdt_machine.h"

namespace quv {

bool mdc_take_comment_line(MdcMachine& m, const unsigned char*& p, const unsigned char* end, unsigned char*& o,
    const unsigned char* o_end)
{
    // ';' and the two bytes that tell the kind of line, at most.
    if (o_end - o < 3 * static_cast<long>(MDC_MAX_STEP_OUT))
        return false;
    o += mdc_step(m, *p++, o);
    while (m.col != 0 && !in_line_body(m) && p < end)
        o += mdc_step(m, *p++, o);
    if (!in_line_body(m))
        return m.col == 0;  // a line of one or two bytes, or the block ended
    if (!take_whole_line(p, end, o, o_end, !m.suppress))
        return false;
    m.col = 0;
    m.suppress = false;
    return true;
}

}  // namespace quv
