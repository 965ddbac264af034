// Which instruction sets the converters' chunk loops may use on this CPU.
#pragma once

namespace quv {

// True when the CPU has every extension QUV_AVX512 names; the chunk loops
// run only then, and the per-byte step everywhere else.
bool have_avx512_chunks();

}  // namespace quv

#if defined(__x86_64__)
#define QUV_AVX512 \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))
#endif
