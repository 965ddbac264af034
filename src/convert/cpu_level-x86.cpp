// x86-64: what the CPU runs, from CPUID as the compiler's run-time library reads it.
#include "convert/cpu_level.h"

namespace quv {

namespace {

// Relies on cpu_runs having called __builtin_cpu_init first, as do the two tests below.
bool has_sse4()
{
    return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1") &&
           __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("popcnt");
}

// Levels nest: a CPU with AVX2 but no popcnt fails here through has_sse4, and so fails has_avx512
// too.
bool has_avx2()
{
    return has_sse4() && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("lzcnt");
}

bool has_avx512()
{
    return has_avx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vbmi2");
}

}  // namespace

bool cpu_runs(CpuLevel level)
{
    __builtin_cpu_init();
    switch (level) {
    case CpuLevel::SCALAR: return true;
    case CpuLevel::SSE4: return has_sse4();
    case CpuLevel::AVX2: return has_avx2();
    case CpuLevel::AVX512: return has_avx512();
    case CpuLevel::NEON: return false;
    }
    // Reached only by a value no case names; without a default label, compilers can warn when a
    // new level is left out.
    return false;
}

}  // namespace quv
