/*
 * Each direction pairs its progress marks with its translation selector in a constant and hands it
 * to convert_file, whose status passes back unchanged. Packing can be asked for only towards MDC.
 */
#include "app/conversions.h"

namespace quv {

Status mdt_to_mdc(const std::string& in_name, const std::string& out_name, bool overwrite, bool packed, StampFn stamp)
{
    static constexpr Direction direction{"(MDT) -> ", "(MDC)", QUV_MDT_TO_MDC};
    return convert_file(in_name, out_name, overwrite, packed, stamp, direction);
}

Status mdc_to_mdt(const std::string& in_name, const std::string& out_name, bool overwrite, StampFn stamp)
{
    static constexpr Direction direction{"(MDC) -> ", "(MDT)", QUV_MDC_TO_MDT};
    return convert_file(in_name, out_name, overwrite, false, stamp, direction);
}

}  // namespace quv
