// The NEON level's chunk kernels: the generic loops over its primitives.
// NEON is part of aarch64, so no target region is needed.
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "core/level_table.h"
#include "core/mdc_to_mdt_chunk_tables.h"
#include "core/mdt_to_mdc_chunk_plan.h"
#include "core/mdt_to_mdc_chunk_tables.h"

#define QUV_LEVEL neon
#include "core/neon/primitives.h"
#include "core/generic/mdt_to_mdc_chunks.h"
#include "core/generic/mdc_quad_groups.h"
#include "core/generic/mdc_to_mdt_chunks.h"
#undef QUV_LEVEL

namespace quv {

const LevelKernels neon_kernels{neon::mdt_chunks, {neon::mdc_chunks, neon::mdc_via_scratch}};

}  // namespace quv
