// Times the translation loops alone, over a file held in memory and into a
// sink that drops the bytes: no file system, no start-up. Prints MB/s for
// the fast loop at each kernel level this CPU runs (or the one named), and
// for the reference loop of the chosen direction.
//
//   translate_speed {mdt|mdt-packed|mdc} FILE [ROUNDS [fast|LEVEL]]
//     fast: skip the reference; LEVEL (scalar, sse4, ...): only that level
//   translate_speed levels     the levels this CPU runs, one a line
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/conversion_frame.h"
#include "core/cpu_level.h"
#include "core/mdc_to_mdt.h"
#include "core/mdt_to_mdc.h"
#include "reference/reference_converters.h"

namespace {

struct Memory {
    const std::string* text;
    std::size_t at = 0;
};

long read_memory(void* source, unsigned char* buf, std::size_t cap)
{
    auto* m = static_cast<Memory*>(source);
    std::size_t n = std::min(cap, m->text->size() - m->at);
    std::memcpy(buf, m->text->data() + m->at, n);
    m->at += n;
    return static_cast<long>(n);
}

bool drop(void* sink, const unsigned char*, std::size_t len)
{
    *static_cast<std::size_t*>(sink) += len;
    return true;
}

double best_seconds(quv::TranslateFn fn, const std::string& text, bool packed, int rounds,
                    std::size_t& out_bytes)
{
    double best = 1e9;
    for (int r = 0; r < rounds; ++r) {
        Memory source{&text};
        out_bytes = 0;
        quv::Reader in(read_memory, &source);
        quv::Writer out(drop, &out_bytes);
        auto start = std::chrono::steady_clock::now();
        fn(in, out, packed);
        quv::flush(out);
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "levels") == 0) {
        for (quv::CpuLevel level : quv::runnable_levels())
            std::printf("%s\n", quv::level_name(level));
        return 0;
    }
    if (argc < 3) {
        std::fputs("usage: translate_speed {mdt|mdt-packed|mdc} FILE [ROUNDS [fast|LEVEL]]\n", stderr);
        return 1;
    }
    bool from_mdc = std::strcmp(argv[1], "mdc") == 0;
    bool packed = std::strcmp(argv[1], "mdt-packed") == 0;
    int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    std::ifstream file(argv[2], std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

    const char* only = argc > 4 && std::strcmp(argv[4], "fast") != 0 ? argv[4] : nullptr;
    std::vector<quv::CpuLevel> levels = quv::runnable_levels();
    if (only != nullptr) {
        auto named = quv::level_named(only);
        if (!named || !quv::cpu_runs(*named)) {
            std::fprintf(stderr, "translate_speed: this CPU does not run level %s\n", only);
            return 1;
        }
        levels = {*named};
    }

    const quv::TranslateFn fast = from_mdc ? quv::translate_mdc_to_mdt : quv::translate_mdt_to_mdc;
    for (quv::CpuLevel level : levels) {
        quv::set_active_cpu_level(level);
        std::size_t out_bytes = 0;
        double s = best_seconds(fast, text, packed, rounds, out_bytes);
        std::printf("%-9s %8.1f ms  %8.1f MB/s in  (%zu bytes out)\n", quv::level_name(level),
                    s * 1e3, static_cast<double>(text.size()) / s / 1e6, out_bytes);
    }
    if (argc <= 4) {
        const quv::TranslateFn reference =
            from_mdc ? quv::translate_mdc_to_mdt_reference : quv::translate_mdt_to_mdc_reference;
        std::size_t out_bytes = 0;
        double s = best_seconds(reference, text, packed, 1, out_bytes);
        std::printf("%-9s %8.1f ms  %8.1f MB/s in  (%zu bytes out)\n", "reference", s * 1e3,
                    static_cast<double>(text.size()) / s / 1e6, out_bytes);
    }
    return 0;
}
