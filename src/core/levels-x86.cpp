// The levels of an x86-64 build: what the CPU runs, from CPUID as the
// compiler's run-time library reads it, and the kernels of each level.
#include <cpuid.h>

#include "core/level_table.h"

namespace quv {

namespace {

bool has_sse4()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("sse4.2") &&
           __builtin_cpu_supports("popcnt");
}

// LZCNT has no feature name that every compiler's __builtin_cpu_supports takes.
bool has_lzcnt()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(0x80000001U, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1U << 5)) != 0;
}

bool has_avx2()
{
    return has_sse4() && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && has_lzcnt();
}

bool has_avx512()
{
    return has_avx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vbmi2");
}

constexpr LevelRow rows[] = {
    supported(avx512_row, has_avx512, avx512_kernels),
    supported(avx2_row, has_avx2, avx2_kernels),
    neon_row,
    wasm_simd128_row,
    supported(sse4_row, has_sse4, sse4_kernels),
    scalar_row,
};

}  // namespace

std::span<const LevelRow> level_rows() { return rows; }

}  // namespace quv
