// The levels of an aarch64 build: NEON is part of the architecture, so
// every CPU runs it.
#include "core/level_table.h"

namespace quv {

namespace {

constexpr LevelRow rows[] = {
    avx512_row,
    avx2_row,
    supported(neon_row, always_runs, neon_kernels),
    wasm_simd128_row,
    sse4_row,
    scalar_row,
};

}  // namespace

std::span<const LevelRow> level_rows() { return rows; }

}  // namespace quv
