// The AVX2 level's chunk kernels: the generic loops over its primitives,
// compiled for x86-64-v3 only, so the binary still runs on any x86-64 CPU.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "core/level_table.h"
#include "core/mdc_to_mdt_chunk_tables.h"
#include "core/mdt_to_mdc_chunk_plan.h"
#include "core/mdt_to_mdc_chunk_tables.h"
#include "core/target_region.h"

QUV_TARGET_BEGIN("avx2,bmi,bmi2,lzcnt,popcnt")
#define QUV_LEVEL avx2
#include "core/avx2/primitives.h"
#include "core/generic/mdt_to_mdc_chunks.h"
#include "core/generic/mdc_quad_groups.h"
#include "core/generic/mdc_to_mdt_chunks.h"
#undef QUV_LEVEL
QUV_TARGET_END

namespace quv {

const LevelKernels avx2_kernels{avx2::mdt_chunks, {avx2::mdc_chunks, avx2::mdc_via_scratch}};

}  // namespace quv
