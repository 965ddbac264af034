// The level in use: picked once from the table of levels, capped by QUV_CPU,
// or chosen in code. Atomics rather than function statics: a static with a
// run-time initializer needs the C++ run-time's guard calls.
#include "core/cpu_level.h"

#include <atomic>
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

constexpr int NOT_CHOSEN = -1;
std::atomic<int> chosen_level{NOT_CHOSEN};

// More than any build's table holds.
constexpr std::size_t MOST_LEVELS = 8;
const char* runnable_names[MOST_LEVELS + 1];
enum NamesState : int { NAMES_UNBUILT, NAMES_BUILDING, NAMES_BUILT };
std::atomic<int> names_state{NAMES_UNBUILT};

void build_runnable_names()
{
    std::size_t count = 0;
    for (const LevelRow& row : level_rows())
        if (count < MOST_LEVELS && runs(row))
            runnable_names[count++] = row.name;
    runnable_names[count] = nullptr;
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

CpuLevel active_cpu_level()
{
    int level = chosen_level.load();
    if (level == NOT_CHOSEN) {
        // A level chosen in code meanwhile wins over the default.
        const int first = static_cast<int>(level_from_environment());
        if (chosen_level.compare_exchange_strong(level, first))
            level = first;
    }
    return static_cast<CpuLevel>(level);
}

void choose_cpu_level(CpuLevel level) { chosen_level.store(static_cast<int>(level)); }

const char* const* runnable_level_names()
{
    int state = names_state.load();
    if (state != NAMES_BUILT) {
        if (state == NAMES_UNBUILT && names_state.compare_exchange_strong(state, NAMES_BUILDING)) {
            build_runnable_names();
            names_state.store(NAMES_BUILT);
        }
        // Another thread is building it: a few CPUID reads.
        while (names_state.load() != NAMES_BUILT) {
        }
    }
    return runnable_names;
}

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

bool exact_writes_at_speed(CpuLevel level)
{
    const LevelKernels* kernels = row_of(level).kernels;
    // The per-byte step alone writes exactly through its scratch: one copy,
    // as through the staging.
    return kernels == nullptr || kernels->exact_at_speed;
}

bool plain_writes_pay(CpuLevel level)
{
    // The per-byte step alone writes through its scratch either way, and a
    // call's exact last stretch would cost it the chains it runs on.
    return row_of(level).kernels != nullptr;
}

}  // namespace quv
