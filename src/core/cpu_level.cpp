#include "core/cpu_level.h"

#include <cstdlib>
#include <iterator>

namespace quv {

namespace {

struct LevelEntry {
    CpuLevel level;
    const char* name;
    int rank;
};

// Best first, so the first runnable entry within a cap is the one to take.
constexpr LevelEntry levels[] = {
    {CpuLevel::AVX512, "avx512", 3},
    {CpuLevel::AVX2, "avx2", 2},
    {CpuLevel::NEON, "neon", 1},
    {CpuLevel::SSE4, "sse4", 1},
    {CpuLevel::SCALAR, "scalar", 0},
};

const LevelEntry& entry_of(CpuLevel level)
{
    for (const LevelEntry& e : levels)
        if (e.level == level)
            return e;
    return levels[std::size(levels) - 1];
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

std::optional<CpuLevel> level_named(std::string_view name)
{
    for (const LevelEntry& e : levels)
        if (name == e.name)
            return e.level;
    return std::nullopt;
}

const char* level_name(CpuLevel level) { return entry_of(level).name; }

CpuLevel capped_level(std::optional<CpuLevel> cap)
{
    int max_rank = cap ? entry_of(*cap).rank : entry_of(CpuLevel::AVX512).rank;
    for (const LevelEntry& e : levels)
        if (e.rank <= max_rank && cpu_runs(e.level))
            return e.level;
    return CpuLevel::SCALAR;
}

CpuLevel active_cpu_level() { return active_level(); }

std::vector<CpuLevel> runnable_levels()
{
    std::vector<CpuLevel> runnable;
    for (auto e = std::rbegin(levels); e != std::rend(levels); ++e)
        if (cpu_runs(e->level))
            runnable.push_back(e->level);
    return runnable;
}

void set_active_cpu_level(CpuLevel level) { active_level() = level; }

}  // namespace quv
