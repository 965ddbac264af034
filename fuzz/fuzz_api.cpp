// Any byte string through the C API: the first byte picks the direction and
// the packing, the next two seed the splits; the rest is the input. A stream
// fed in random pieces with random output rooms must give the bytes of one
// quv_convert, and those the per-byte reference loop's; no call may write
// past its room (each room is its own allocation, so a sanitizer sees it).
// quv_detect, on the input and on prefixes of it, must give the answer of
// the MDC reader's machine stepped a byte at a time, reading nothing past
// the bytes it is given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "core/mdc_to_mdt.h"
#include "core/mdt_to_mdc.h"
#include "fuzz_support.h"
#include "quv.h"
#include "reference/reference_detect.h"

using namespace quv;
using namespace quv::fuzz;

namespace {

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

std::string one_shot(quv_direction direction, unsigned flags, std::string_view input)
{
    std::size_t bound = quv_convert_bound(direction, flags, input.size());
    std::unique_ptr<unsigned char[]> out(new unsigned char[bound + 1]);
    std::size_t size = 0;
    check(quv_convert(direction, flags, bytes_of(input), input.size(), out.get(), bound, &size) == QUV_DONE,
        "quv_convert with the bound's room is done");
    check(size <= bound, "the output fits the bound");
    return std::string(reinterpret_cast<const char*>(out.get()), size);
}

// A size for one call: mostly tiny, sometimes up to a few pieces of 64 KiB.
std::size_t random_size(std::mt19937& rng)
{
    switch (rng() % 4) {
    case 0: return rng() % 3;
    case 1: return 1 + rng() % 16;
    case 2: return 1 + rng() % 300;
    default: return 1 + rng() % 70000;
    }
}

std::string streamed(quv_direction direction, unsigned flags, std::string_view input, std::mt19937& rng)
{
    quv_stream* stream = nullptr;
    check(quv_stream_new(&stream, direction, flags) == QUV_OK, "a stream is made");
    std::string output;
    std::size_t at = 0;
    for (;;) {
        std::size_t piece = std::min(random_size(rng), input.size() - at);
        std::size_t room = random_size(rng);
        int end = at + piece == input.size() ? 1 : 0;
        std::unique_ptr<unsigned char[]> out(new unsigned char[room]);
        std::size_t used = 0, made = 0;
        quv_status status = quv_stream_convert(stream, bytes_of(input) + at, piece, &used, out.get(), room, &made, end);
        check(status == QUV_OK || status == QUV_DONE, "a stream call succeeds");
        check(used <= piece && made <= room, "a call takes and makes no more than it was given");
        check(status == QUV_DONE || used == piece || made == room, "a call stops only for input or room");
        output.append(reinterpret_cast<const char*>(out.get()), made);
        at += used;
        if (status == QUV_DONE)
            break;
    }
    check(at == input.size(), "the stream took all the input");
    std::size_t used = 1, made = 1;
    check(quv_stream_convert(stream, nullptr, 0, &used, nullptr, 0, &made, 1) == QUV_ERR_FINISHED && used == 0 &&
              made == 0,
        "an ended stream says so");
    quv_stream_free(stream);
    return output;
}

// Each prefix in an allocation of its own size.
void check_detect(std::string_view input, std::mt19937& rng)
{
    for (int round = 0; round < 8; ++round) {
        std::size_t size = round == 0 ? input.size() : rng() % (input.size() + 1);
        std::unique_ptr<unsigned char[]> copy(new unsigned char[size]);
        std::memcpy(copy.get(), input.data(), size);
        quv_direction direction = QUV_MDT_TO_MDC;
        quv_status status = quv_detect(copy.get(), size, &direction);
        ReferenceDetection expected = detect_reference(input.substr(0, size));
        check(status == expected.status && direction == expected.direction, "quv_detect gives the reader's view");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const quv_direction direction = (data[0] & 1) != 0 ? QUV_MDC_TO_MDT : QUV_MDT_TO_MDC;
    const unsigned flags = (data[0] & 2) != 0 ? QUV_PACKED : 0;
    const unsigned seed = data[1] | unsigned{data[2]} << 8;
    std::string_view input(reinterpret_cast<const char*>(data) + 3, size - 3);
    const TranslateFn fast = direction == QUV_MDT_TO_MDC ? fast_mdt_to_mdc : fast_mdc_to_mdt;
    std::mt19937 detect_rng(seed);
    check_detect(input, detect_rng);

    at_every_level([&] {
        std::string whole = one_shot(direction, flags, input);
        compare_with_reference(fast, input, flags != 0, whole);

        std::mt19937 rng(seed);
        check(streamed(direction, flags, input, rng) == whole, "a stream gives the bytes of one call");

        // A room one byte short is refused, with the room it needs.
        if (!whole.empty()) {
            std::unique_ptr<unsigned char[]> out(new unsigned char[whole.size() - 1]);
            std::size_t needed = 0;
            check(quv_convert(direction, flags, bytes_of(input), input.size(), out.get(), whole.size() - 1, &needed) ==
                          QUV_ERR_ROOM &&
                      needed == whole.size(),
                "a room too small is refused with the room needed");
        }
    });
    return 0;
}
