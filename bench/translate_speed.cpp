// Times the translation loops alone, over a file held in memory and into a
// sink that drops the bytes: no file system, no start-up. Prints MB/s for
// the fast loop at each kernel level this CPU runs (or the one named), and
// for the reference loop of the chosen direction. Beside each level's loop,
// turn about with it, the same through the public C API: a stream fed
// 64 KiB pieces with a 64 KiB output room ("api-stream"), and quv_convert
// of the whole into a room of its bound ("api-convert"); then the median
// of the rounds' stream / loop time ratios.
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

#include "quv.h"
#include "reference/reference_converters.h"
#include "translate_fn.h"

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

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double loop_seconds(quv::TranslateFn fn, const std::string& text, bool packed, std::size_t& out_bytes)
{
    Memory source{&text};
    out_bytes = 0;
    quv::Reader in(read_memory, &source);
    quv::Writer out(drop, &out_bytes);
    auto start = std::chrono::steady_clock::now();
    fn(in, out, packed);
    quv::flush(out);
    return seconds_since(start);
}

double best_seconds(quv::TranslateFn fn, const std::string& text, bool packed, int rounds, std::size_t& out_bytes)
{
    double best = 1e9;
    for (int r = 0; r < rounds; ++r)
        best = std::min(best, loop_seconds(fn, text, packed, out_bytes));
    return best;
}

constexpr std::size_t API_PIECE = std::size_t{64} * 1024;

// A stream fed the text in 64 KiB pieces into a 64 KiB room, each piece
// copied into a buffer first as a read would (and as the loop's reader
// does), then given again from where the stream stopped until it has taken
// it all.
double stream_seconds(quv_direction direction, unsigned flags, const std::string& text,
    std::vector<unsigned char>& piece, std::vector<unsigned char>& room, std::size_t& out_bytes)
{
    quv_stream* stream = nullptr;
    if (quv_stream_new(&stream, direction, flags) != QUV_OK)
        std::abort();
    out_bytes = 0;
    auto start = std::chrono::steady_clock::now();
    std::size_t read = 0, at = 0, len = 0;
    quv_status status = QUV_OK;
    do {
        if (at == len && read < text.size()) {
            len = std::min(piece.size(), text.size() - read);
            std::memcpy(piece.data(), text.data() + read, len);
            read += len;
            at = 0;
        }
        std::size_t used = 0, made = 0;
        status = quv_stream_convert(stream, piece.data() + at, len - at, &used, room.data(), room.size(), &made,
            read == text.size());
        at += used;
        out_bytes += made;
    } while (status == QUV_OK);
    double took = seconds_since(start);
    quv_stream_free(stream);
    if (status != QUV_DONE)
        std::abort();
    return took;
}

double convert_seconds(quv_direction direction, unsigned flags, const std::string& text,
    std::vector<unsigned char>& out, std::size_t& out_bytes)
{
    auto start = std::chrono::steady_clock::now();
    if (quv_convert(direction, flags, reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data(),
            out.size(), &out_bytes) != QUV_DONE)
        std::abort();
    return seconds_since(start);
}

void print_row(const std::string& name, double s, std::size_t in_bytes, std::size_t out_bytes)
{
    std::printf("%-9s %8.1f ms  %8.1f MB/s in  (%zu bytes out)\n", name.c_str(), s * 1e3,
        static_cast<double>(in_bytes) / s / 1e6, out_bytes);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "levels") == 0) {
        for (const char* const* level = quv_cpu_levels(); *level != nullptr; ++level)
            std::printf("%s\n", *level);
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
    std::vector<std::string> levels;
    for (const char* const* level = quv_cpu_levels(); *level != nullptr; ++level)
        if (only == nullptr || std::strcmp(*level, only) == 0)
            levels.emplace_back(*level);
    if (levels.empty()) {
        std::fprintf(stderr, "translate_speed: this CPU does not run level %s\n", only);
        return 1;
    }

    const quv::TranslateFn fast = from_mdc ? quv::fast_mdc_to_mdt : quv::fast_mdt_to_mdc;
    const quv_direction direction = from_mdc ? QUV_MDC_TO_MDT : QUV_MDT_TO_MDC;
    const unsigned flags = packed ? QUV_PACKED : 0;
    std::vector<unsigned char> piece(API_PIECE), room(API_PIECE);
    std::vector<unsigned char> whole(quv_convert_bound(direction, flags, text.size()));
    for (const std::string& level : levels) {
        quv_set_cpu_level(level.c_str());
        // Turn about, so that the three meet the same noise.
        double loop = 1e9, stream = 1e9, convert = 1e9;
        std::size_t loop_out = 0, stream_out = 0, convert_out = 0;
        std::vector<double> ratios;
        for (int r = 0; r < rounds; ++r) {
            double l = loop_seconds(fast, text, packed, loop_out);
            double st = stream_seconds(direction, flags, text, piece, room, stream_out);
            convert = std::min(convert, convert_seconds(direction, flags, text, whole, convert_out));
            loop = std::min(loop, l);
            stream = std::min(stream, st);
            ratios.push_back(st / l);
        }
        if (stream_out != loop_out || convert_out != loop_out) {
            std::fprintf(stderr, "translate_speed: the API gave another length of output\n");
            return 1;
        }
        std::sort(ratios.begin(), ratios.end());
        print_row(level, loop, text.size(), loop_out);
        print_row(level + " api-stream", stream, text.size(), stream_out);
        print_row(level + " api-convert", convert, text.size(), convert_out);
        std::printf("%-9s api-stream / loop, median of %d rounds: %.3f\n", level.c_str(), rounds,
            ratios[ratios.size() / 2]);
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
