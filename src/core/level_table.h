// The table of kernel levels: for each, its name, its rank under a QUV_CPU
// cap, whether this CPU runs it, and the chunk kernels this build has for
// it. Internal to the library; cpu_level.h is what its users see.
#pragma once

#include <span>

#include "core/cpu_level.h"
#include "core/mdc_to_mdt_machine.h"
#include "core/mdt_to_mdc_machine.h"

namespace quv {

// A level's chunk kernels; none of them at the scalar level.
struct LevelKernels {
    MdtChunkFn mdt_chunks;
    MdcKernels mdc;
    // Its exact writes (to a writer's block that is a caller's memory) cost
    // less than one more copy of the output, as masked stores make them:
    // the stream then writes straight into the caller's room, and without
    // that into a buffer of its own.
    bool exact_at_speed = false;
};

struct LevelRow {
    CpuLevel level;
    const char* name;
    int rank;                     // NEON and WebAssembly SIMD rank with SSE4: all 128-bit
    bool (*runs_here)();          // null: never on this build's CPU family
    const LevelKernels* kernels;  // null: the per-byte step alone
};

inline bool always_runs() { return true; }

// Every level once, as this build knows it. A level of another CPU family
// keeps its name and rank, so that a cap naming it still means something.
inline constexpr LevelRow scalar_row{CpuLevel::SCALAR, "scalar", 0, always_runs, nullptr};
inline constexpr LevelRow sse4_row{CpuLevel::SSE4, "sse4", 1, nullptr, nullptr};
inline constexpr LevelRow avx2_row{CpuLevel::AVX2, "avx2", 2, nullptr, nullptr};
inline constexpr LevelRow avx512_row{CpuLevel::AVX512, "avx512", 3, nullptr, nullptr};
inline constexpr LevelRow neon_row{CpuLevel::NEON, "neon", 1, nullptr, nullptr};
inline constexpr LevelRow wasm_simd128_row{CpuLevel::WASM_SIMD128, "wasm-simd128", 1, nullptr, nullptr};

// A level this build has kernels for, run where the check says.
inline constexpr LevelRow supported(LevelRow row, bool (*runs_here)(), const LevelKernels& kernels)
{
    row.runs_here = runs_here;
    row.kernels = &kernels;
    return row;
}

// This build's table, best level first: the rows of the architecture twin
// (levels-x86.cpp, levels-arm.cpp, levels-generic.cpp).
std::span<const LevelRow> level_rows();

// Each level's kernels, defined in its folder; only the ones of this
// build's CPU family exist.
extern const LevelKernels sse4_kernels;
extern const LevelKernels avx2_kernels;
extern const LevelKernels avx512_kernels;
extern const LevelKernels neon_kernels;
extern const LevelKernels wasm_simd128_kernels;

}  // namespace quv
