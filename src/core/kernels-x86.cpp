// The chunk kernels of an x86-64 build, by level.
#include "core/mdc_to_mdt_machine.h"
#include "core/mdt_to_mdc_machine.h"

namespace quv {

// Does not check the CPU: the level passed in must be one it runs, since the kernel returned uses
// that level's instructions.
MdtChunkFn mdt_chunk_kernel(CpuLevel level)
{
    switch (level) {
    case CpuLevel::SSE4: return mdt_chunks_sse4;
    case CpuLevel::AVX2: return mdt_chunks_avx2;
    case CpuLevel::AVX512: return mdt_chunks_avx512;
    // SCALAR, NEON and WASM_SIMD128 end here, with no chunk kernel to call.
    default: return nullptr;
    }
}

MdcKernels mdc_kernels(CpuLevel level)
{
    switch (level) {
    case CpuLevel::AVX512: return {mdc_chunks_avx512, mdc_chunk_via_scratch_avx512};
    case CpuLevel::AVX2: return {mdc_chunks_avx2, mdc_chunk_via_scratch_avx2};
    case CpuLevel::SSE4: return {mdc_chunks_sse4, mdc_chunk_via_scratch_sse4};
    // Both pointers are null together, so a level has the pair or neither.
    default: return {nullptr, nullptr};
    }
}

}  // namespace quv
