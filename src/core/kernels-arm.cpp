// The chunk kernels of an aarch64 build, by level.
#include "core/mdc_to_mdt_machine.h"
#include "core/mdt_to_mdc_machine.h"

namespace quv {

MdtChunkFn mdt_chunk_kernel(CpuLevel level)
{
    switch (level) {
    case CpuLevel::NEON: return mdt_chunks_neon;
    default: return nullptr;
    }
}

MdcKernels mdc_kernels(CpuLevel level)
{
    switch (level) {
    case CpuLevel::NEON: return {mdc_chunks_neon, mdc_chunk_via_scratch_neon};
    default: return {nullptr, nullptr};
    }
}

}  // namespace quv
