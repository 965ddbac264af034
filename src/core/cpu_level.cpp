// The level in use: picked once from the table of levels, capped by QUV_CPU.
#include "core/cpu_level.h"

#include <cstdlib>

#include "core/level_table.h"

namespace quv {

namespace {

bool runs(const LevelRow& row) { return row.runs_here != nullptr && row.runs_here(); }

const LevelRow& row_of(CpuLevel level)
{
    for (const LevelRow& row : level_rows())
        if (row.level == level)
            return row;
    return level_rows().back();
}

CpuLevel level_from_environment()
{
    const char* value = std::getenv("QUV_CPU");
    return capped_level(value != nullptr ? level_named(value) : std::nullopt);
}

CpuLevel& active_level()
{
    static CpuLevel level = level_from_environment();
    return level;
}

}  // namespace

bool cpu_runs(CpuLevel level) { return runs(row_of(level)); }

std::optional<CpuLevel> level_named(std::string_view name)
{
    for (const LevelRow& row : level_rows())
        if (name == row.name)
            return row.level;
    return std::nullopt;
}

const char* level_name(CpuLevel level) { return row_of(level).name; }

CpuLevel capped_level(std::optional<CpuLevel> cap)
{
    const int max_rank = cap ? row_of(*cap).rank : level_rows().front().rank;
    for (const LevelRow& row : level_rows())
        if (row.rank <= max_rank && runs(row))
            return row.level;
    return CpuLevel::SCALAR;
}

CpuLevel active_cpu_level() { return active_level(); }

std::vector<CpuLevel> runnable_levels()
{
    std::vector<CpuLevel> runnable;
    for (auto row = level_rows().rbegin(); row != level_rows().rend(); ++row)
        if (runs(*row))
            runnable.push_back(row->level);
    return runnable;
}

void set_active_cpu_level(CpuLevel level) { active_level() = level; }

MdtChunkFn mdt_chunk_kernel(CpuLevel level)
{
    const LevelKernels* kernels = row_of(level).kernels;
    return kernels != nullptr ? kernels->mdt_chunks : nullptr;
}

MdcKernels mdc_kernels(CpuLevel level)
{
    const LevelKernels* kernels = row_of(level).kernels;
    return kernels != nullptr ? kernels->mdc : MdcKernels{nullptr, nullptr};
}

}  // namespace quv
