// Shared by the fuzz targets: the converters over memory, the block-size
// check, and what a packed MDC body may hold.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/conversion_frame.h"
#include "translate_fn.h"
#include "core/cpu_level.h"
#include "quv.h"

namespace quv::fuzz {

// Aborts, so that libFuzzer keeps the input, when a property does not hold.
void check(bool holds, const char* property);

// Runs a translation loop over bytes in memory. The source hands over at most
// max_read bytes per call (short reads, as from a pipe); fail_after_read, when
// not npos, makes the source report a read error once that many bytes are out.
struct MemoryRun {
    std::size_t in_block = DEFAULT_BLOCK_SIZE;
    std::size_t out_block = DEFAULT_BLOCK_SIZE;
    std::size_t max_read = static_cast<std::size_t>(-1);
    std::size_t fail_after_read = std::string_view::npos;
};
std::string translate(TranslateFn translate_fn, std::string_view input, bool packed, const MemoryRun& run = {},
    Status* status = nullptr);

// Translates with every reader and writer block size in the table, checks that
// all give the same bytes, and returns them. Also checks that a read error
// halfway looks like the end of the input to the loop and to its status.
std::string translate_all_ways(TranslateFn translate_fn, std::string_view input, bool packed);

// Runs checks once at each kernel level this CPU runs, so that every
// property holds at every level; leaves the best level active.
template <class Checks>
void at_every_level(Checks checks)
{
    for (const char* const* level = quv_cpu_levels(); *level != nullptr; ++level) {
        quv_set_cpu_level(*level);
        checks();
    }
    quv_set_cpu_level(*quv_cpu_levels());
}

// Checks the loop against the plain per-byte version kept for that purpose,
// when this tree has it.
void compare_with_reference(TranslateFn translate_fn, std::string_view input, bool packed, const std::string& output);

// The comment lines that open an MDT source: each ';' line through its line
// feed, or through the end when the last has none.
std::string_view preamble_of(std::string_view mdt);

// True when every byte of body, outside comment lines, is something a packed
// MDC keeps: a note byte, '*' '+' 'L' 'T' with the digits after it, 'R', or a
// comment line whose first byte is '"', '#' or '%'.
bool is_packed_body(std::string_view body);

// The packed bodies that come back unchanged through MDC -> MDT -> packed MDC
// (see the definition for why each exclusion is needed).
bool in_packed_round_trip_class(std::string_view body);

// True when an MDC as quv writes it (preamble, signature, body; a packed one
// has no preamble) comes back byte for byte when it is converted to MDT and
// that MDT to MDC again, packed as it was. These are the exceptions the
// manual's round-trip section names, one by one; fuzz_mdt_to_mdc checks that
// the trip changes the file exactly when one of them is found.
bool round_trips_exactly(std::string_view preamble, std::string_view body, bool packed);

}  // namespace quv::fuzz
