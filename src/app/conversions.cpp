#include "app/conversions.h"

#include "core/mdc_to_mdt.h"
#include "core/mdt_to_mdc.h"

namespace quv {

Status mdt_to_mdc(const std::string& in_name, const std::string& out_name, bool overwrite,
                  bool packed, StampFn stamp)
{
    static constexpr Direction direction{"(MDT) -> ", "(MDC)", translate_mdt_to_mdc};
    return convert_file(in_name, out_name, overwrite, packed, stamp, direction);
}

Status mdc_to_mdt(const std::string& in_name, const std::string& out_name, bool overwrite,
                  StampFn stamp)
{
    static constexpr Direction direction{"(MDC) -> ", "(MDT)", translate_mdc_to_mdt};
    return convert_file(in_name, out_name, overwrite, false, stamp, direction);
}

}  // namespace quv
