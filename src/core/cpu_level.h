// Which kernel level the converters run: chosen once from the CPU, capped by
// the environment variable QUV_CPU, unless set in code. The level changes
// speed only, never output.
#pragma once

#include <optional>
#include <string_view>

namespace quv {

// Ranked: a cap takes the best level the CPU runs of at most the named rank.
// NEON ranks with SSE4 (both 128-bit), so a cap of "sse4" on ARM keeps NEON.
enum class CpuLevel { SCALAR, SSE4, AVX2, AVX512, NEON, WASM_SIMD128 };

// True when this CPU can run the level's kernels (a level this build has no
// kernels for runs the per-byte step). SCALAR is always true.
bool cpu_runs(CpuLevel level);

// "scalar", "sse4", "avx2", "avx512", "neon", "wasm-simd128"; nullopt for anything else.
std::optional<CpuLevel> level_named(std::string_view name);
const char* level_name(CpuLevel level);

// The best level the CPU runs, capped by cap when there is one.
CpuLevel capped_level(std::optional<CpuLevel> cap);

// The level new conversions take: the one last chosen, or else capped_level
// of QUV_CPU, read on first use. Safe from any thread.
CpuLevel active_cpu_level();
// Makes new conversions take level, which must be one cpu_runs.
void choose_cpu_level(CpuLevel level);

// True when the level writes into a caller's memory exactly (no byte past
// those it keeps) for less than it costs to write a buffer of its own and
// copy that out.
bool exact_writes_at_speed(CpuLevel level);

// True when the level's plain writes cost less than its exact ones: every
// level with chunk kernels, which store past what they keep.
bool plain_writes_pay(CpuLevel level);

// The names of the levels this CPU runs, best first, then a null pointer.
// Built on the first call; static.
const char* const* runnable_level_names();

}  // namespace quv
