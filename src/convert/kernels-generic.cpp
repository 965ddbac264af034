// A build with no chunk kernels: every level runs the per-byte step.
#include "convert/mdc_to_mdt_machine.h"
#include "convert/mdt_to_mdc_machine.h"

namespace quv {

MdtChunkFn mdt_chunk_kernel(CpuLevel) { return nullptr; }

MdcKernels mdc_kernels(CpuLevel) { return {nullptr, nullptr}; }

}  // namespace quv
