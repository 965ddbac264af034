// The levels of the WebAssembly module built with SIMD: whatever loads it
// has validated it, so the engine runs simd128.
#include "core/level_table.h"

namespace quv {

namespace {

constexpr LevelRow rows[] = {
    avx512_row,
    avx2_row,
    neon_row,
    supported(wasm_simd128_row, always_runs, wasm_simd128_kernels),
    sse4_row,
    scalar_row,
};

}  // namespace

std::span<const LevelRow> level_rows() { return rows; }

}  // namespace quv
