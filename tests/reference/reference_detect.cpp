#include "reference/reference_detect.h"

#include "core/mdc_format.h"
#include "core/mdc_to_mdt_machine.h"

namespace quv {

ReferenceDetection detect_reference(std::string_view input)
{
    MdcMachine m;
    unsigned char out[MDC_MAX_STEP_OUT];
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (m.col == 0) {
            std::string_view rest = input.substr(i);
            if (rest.starts_with(mdc_signature))
                return {QUV_MDC_TO_MDT, QUV_DONE, i};
            // Cut short inside the signature: MDC once ';' and Ctrl-Z are in.
            if (mdc_signature.starts_with(rest))
                return {rest.size() >= 2 ? QUV_MDC_TO_MDT : QUV_MDT_TO_MDC, QUV_OK, i};
            mdc_step(m, static_cast<unsigned char>(input[i]), out);
            if (m.col == 0)
                return {QUV_MDT_TO_MDC, QUV_DONE, 0};  // a line that is no comment
            continue;
        }
        mdc_step(m, static_cast<unsigned char>(input[i]), out);
    }
    return {QUV_MDT_TO_MDC, QUV_OK, 0};
}

}  // namespace quv
