// The AVX-512 level's chunk kernels: the generic loops over its primitives
// and its own way of planning a group of MDC text, compiled for this level
// only, so the binary still runs on any x86-64 CPU.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "core/level_table.h"
#include "core/mdc_to_mdt_chunk_tables.h"
#include "core/mdt_to_mdc_chunk_plan.h"
#include "core/mdt_to_mdc_chunk_tables.h"
#include "core/target_region.h"

// GCC 12 warns about the intrinsics' own placeholder operands.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

QUV_TARGET_BEGIN("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")
#define QUV_LEVEL avx512
#include "core/avx512/primitives.h"
#include "core/generic/mdt_to_mdc_chunks.h"
#include "core/avx512/groups.h"
#include "core/generic/mdc_to_mdt_chunks.h"
#undef QUV_LEVEL
QUV_TARGET_END

#pragma GCC diagnostic pop

namespace quv {

const LevelKernels avx512_kernels{avx512::mdt_chunks, {avx512::mdc_chunks, avx512::mdc_via_scratch}, true};

}  // namespace quv
