// The MDC to MDT state machine as the driver loop and the chunk kernels of
// every level share it. Internal to the converter.
#pragma once

#include <cstddef>

#include "core/byte_stream.h"
#include "core/cpu_level.h"

namespace quv {

inline constexpr int COL_PAST_THIRD = 4;  // col only needs to tell 0, 1, 2, 3 and "later"

// The most one step writes: "O", a digit and a two-letter note name.
inline constexpr std::size_t MDC_MAX_STEP_OUT = 4;
inline constexpr std::size_t MDC_CHUNK = 64;
inline constexpr std::size_t MDC_CHUNK_OUT = 4 * MDC_CHUNK;

// The scalar engine's work area, where its chains write a piece's output
// before it goes to the writer in order: four bytes for each of the 8 KiB
// of a piece. Its owner lends it, so that no frame of the engine holds it.
inline constexpr std::size_t MDC_ENGINE_SCRATCH = MDC_MAX_STEP_OUT * 8 * 1024;

struct MdcMachine {
    // col: 0 outside a comment line, 1 once its ';' is held back, then the
    // position of the byte in hand within the line.
    int col = 0;
    bool suppress = false;             // the comment line is so far a signature line
    unsigned char octave_digit = '0';  // no note byte gives '0': the first note gets one
    // Kept by the scalar engine from block to block: its last piece was mostly
    // comment lines, which go faster on one chain than on interleaved ones.
    bool mostly_comments = false;
};

// Handles one byte exactly as the reference loop would; stores
// MDC_MAX_STEP_OUT bytes at o, of which the count returned are output.
std::size_t mdc_step(MdcMachine& m, unsigned char c, unsigned char* o);

// Translates up to limit bytes of the reader's block by the scalar engine,
// with scratch of MDC_ENGINE_SCRATCH bytes, into the writer (blocks written at the same bytes as one byte at a time).
// The scalar level runs it on whole blocks, every level on what its chunk
// loops leave.
void mdc_engine_bytes(MdcMachine& m, Reader& in, Writer& out, std::size_t limit, unsigned char* scratch);

// From col 3 on, the rest of the line is either all written or all dropped.
inline bool in_line_body(const MdcMachine& m) { return m.col >= 3; }

// At a ';' that starts a comment line inside a kernel's loop, with p at the
// ';': steps its opening bytes and copies or drops the rest up to its LF.
// Returns false, with the machine where it stopped, when the line goes past
// end or would not fit before o_end; the driver loop then carries on.
bool mdc_take_comment_line(MdcMachine& m, const unsigned char*& p, const unsigned char* end, unsigned char*& o,
    const unsigned char* o_end);

// The kernels of one level. chunks translates text outside comments a chunk
// at a time while the block holds a chunk and the writer has room for
// MDC_CHUNK_OUT; via_scratch takes one chunk when the writer has less room.
// Each returns false when it could not take a chunk.
struct MdcKernels {
    bool (*chunks)(MdcMachine& m, Reader& in, Writer& out);
    bool (*via_scratch)(MdcMachine& m, Reader& in, Writer& out);
};

// The kernels this build has for the level (from the table of levels);
// both null where it has none.
MdcKernels mdc_kernels(CpuLevel level);

}  // namespace quv
