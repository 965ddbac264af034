// The library's calls on the CPU level: the one in use, the ones this CPU
// runs, and the choice of one in code.
#include "core/cpu_level.h"
#include "quv.h"

extern "C" {

const char* quv_cpu_level(void) { return quv::level_name(quv::active_cpu_level()); }

const char* const* quv_cpu_levels(void) { return quv::runnable_level_names(); }

quv_status quv_set_cpu_level(const char* name)
{
    if (name == nullptr)
        return QUV_ERR_NULL;
    std::optional<quv::CpuLevel> level = quv::level_named(name);
    if (!level)
        return QUV_ERR_ARGUMENT;
    if (!quv::cpu_runs(*level))
        return QUV_ERR_UNSUPPORTED;
    quv::choose_cpu_level(*level);
    return QUV_OK;
}

}  // extern "C"
