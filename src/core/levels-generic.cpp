// The levels of a build for any other CPU: the portable per-byte step only.
#include "core/level_table.h"

namespace quv {

namespace {

constexpr LevelRow rows[] = {avx512_row, avx2_row, neon_row, wasm_simd128_row, sse4_row, scalar_row};

}  // namespace

std::span<const LevelRow> level_rows() { return rows; }

}  // namespace quv
