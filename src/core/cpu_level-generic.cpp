// Any other CPU: the portable per-byte step only.
#include "core/cpu_level.h"

namespace quv {

bool cpu_runs(CpuLevel level) { return level == CpuLevel::SCALAR; }

}  // namespace quv
