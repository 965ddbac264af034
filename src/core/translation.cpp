/*
 * Routes each step of a translation to the engine for its direction, whose state begin makes once
 * and later take calls continue.
 */
#include "core/translation.h"

namespace quv {

void Translation::begin(Writer& out)
{
    begun_ = true;
    if (direction_ == QUV_MDT_TO_MDC)
        mdt_ = begin_mdt_to_mdc(out, packed_, level_, scratch_);
    else
        mdc_ = begin_mdc_to_mdt(level_, scratch_);
}

void Translation::take(Reader& in, Writer& out)
{
    if (!begun_)
        begin(out);
    if (direction_ == QUV_MDT_TO_MDC)
        continue_mdt_to_mdc(mdt_, in, out);
    else
        continue_mdc_to_mdt(mdc_, in, out);
}

void Translation::end(Writer& out)
{
    // Without any take before it, end must still make the state that end_mdt_to_mdc reads.
    if (!begun_)
        begin(out);
    // The other direction has no closing step: its end writes nothing.
    if (direction_ == QUV_MDT_TO_MDC)
        end_mdt_to_mdc(mdt_, out);
}

void translate(quv_direction direction, bool packed, Reader& in, Writer& out, unsigned char* scratch)
{
    Translation translation(direction, packed, active_cpu_level(), scratch);
    translation.take(in, out);
    translation.end(out);
}

}  // namespace quv
