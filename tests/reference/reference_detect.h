// What quv_detect must say, worked out a byte at a time with the MDC
// reader's own state machine: the input is MDC when, with the machine
// outside comments after nothing but comment lines, the signature begins.
#pragma once

#include <cstddef>
#include <string_view>

#include "quv.h"

namespace quv {

struct ReferenceDetection {
    quv_direction direction;
    quv_status status;         // QUV_DONE when sure, else QUV_OK
    std::size_t signature_at;  // where the signature begins, for MDC
};

ReferenceDetection detect_reference(std::string_view input);

}  // namespace quv
