// A build with no chunk kernels: every level runs the per-byte step.
#include "core/mdc_to_mdt_machine.h"
#include "core/mdt_to_mdc_machine.h"

namespace quv {

MdtChunkFn mdt_chunk_kernel(CpuLevel) { return nullptr; }

MdcKernels mdc_kernels(CpuLevel) { return {nullptr, nullptr}; }

}  // namespace quv
