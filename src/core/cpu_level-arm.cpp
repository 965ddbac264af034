// aarch64: NEON is part of the architecture, so every CPU runs it.
#include "core/cpu_level.h"

namespace quv {

bool cpu_runs(CpuLevel level) { return level == CpuLevel::SCALAR || level == CpuLevel::NEON; }

}  // namespace quv
