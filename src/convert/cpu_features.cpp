/*
 * Asks the running CPU for a set of AVX-512, BMI2 and POPCNT features, all required together.
 */
#include "convert/cpu_features.h"

namespace quv {

bool have_avx512_chunks()
{
#if defined(__x86_64__)
    // Must come before the tests, which read the data it fills in.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt");
#else
    return false;
#endif
}

}  // namespace quv
