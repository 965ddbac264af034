// The WebAssembly SIMD level's chunk kernels: the generic loops over its
// primitives. The module that has them is built with -msimd128 throughout,
// so no target region is needed; an engine without SIMD never runs it, it
// loads the module without this level instead.
#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>

#include "core/level_table.h"
#include "core/mdc_to_mdt_chunk_tables.h"
#include "core/mdt_to_mdc_chunk_plan.h"
#include "core/mdt_to_mdc_chunk_tables.h"

#define QUV_LEVEL wasm
#include "core/wasm/primitives.h"
#include "core/generic/mdt_to_mdc_chunks.h"
#include "core/generic/mdc_quad_groups.h"
#include "core/generic/mdc_to_mdt_chunks.h"
#undef QUV_LEVEL

namespace quv {

const LevelKernels wasm_simd128_kernels{wasm::mdt_chunks, {wasm::mdc_chunks, wasm::mdc_via_scratch}};

}  // namespace quv
