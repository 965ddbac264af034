// The format probe: walks the opening comment lines with the MDC reader's
// own state machine, looking at the start of each line for the signature.
#include <algorithm>
#include <cstring>

#include "core/mdc_format.h"
#include "core/mdc_to_mdt_machine.h"
#include "quv.h"

namespace {

struct Detection {
    bool mdc;
    bool sure;
};

// The bytes of the signature that make the reader drop its first line: ';'
// and Ctrl-Z. Input that ends after them, inside the signature, is taken
// for MDC.
constexpr std::size_t SIGNATURE_MARK = 2;

enum class Line { COMMENT, OPEN_COMMENT, TEXT };

// Steps the reader's machine over the line starting at at; for a comment
// line, moves at to the start of the next line. The rest of a line after
// its opening bytes goes by memchr, as in the reader.
Line line_at(const unsigned char* in, std::size_t& at, std::size_t size)
{
    quv::MdcMachine m;
    unsigned char dropped[quv::MDC_MAX_STEP_OUT];
    quv::mdc_step(m, in[at++], dropped);
    if (m.col == 0)
        return Line::TEXT;
    while (at < size && m.col != 0 && !quv::in_line_body(m))
        quv::mdc_step(m, in[at++], dropped);
    if (m.col == 0)
        return Line::COMMENT;
    const void* lf = at < size ? std::memchr(in + at, '\n', size - at) : nullptr;
    if (lf == nullptr)
        return Line::OPEN_COMMENT;
    at = static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - in) + 1;
    return Line::COMMENT;
}

Detection detect(const unsigned char* in, std::size_t size)
{
    const auto* signature = reinterpret_cast<const unsigned char*>(quv::mdc_signature.data());
    std::size_t at = 0;
    for (;;) {
        std::size_t left = size - at;
        if (left == 0)
            return {false, false};
        std::size_t compared = std::min(left, quv::mdc_signature.size());
        if (std::memcmp(in + at, signature, compared) == 0) {
            if (compared == quv::mdc_signature.size())
                return {true, true};
            return {compared >= SIGNATURE_MARK, false};
        }
        Line line = line_at(in, at, size);
        if (line == Line::TEXT)
            return {false, true};  // no signature can follow where the reader drops it
        if (line == Line::OPEN_COMMENT)
            return {false, false};
    }
}

}  // namespace

extern "C" quv_status quv_detect(const unsigned char* in, size_t in_size, quv_direction* direction)
{
    if (direction == nullptr || (in == nullptr && in_size > 0))
        return QUV_ERR_NULL;
    Detection found = detect(in, in_size);
    *direction = found.mdc ? QUV_MDC_TO_MDT : QUV_MDT_TO_MDC;
    return found.sure ? QUV_DONE : QUV_OK;
}
