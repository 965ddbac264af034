// The MDT to MDC state machine as the driver loop and the chunk kernels of
// every level share it. Internal to the converter.
#pragma once

#include <cstddef>

#include "core/byte_stream.h"
#include "core/cpu_level.h"

namespace quv {

inline constexpr int DEFAULT_OCTAVE_FIELD = 4;  // octave 5

// What the byte in hand is waiting for. The preamble states exist only when
// not packing; NUMBER only when packing (unpacked, digits are text anyway).
enum MdtState : unsigned char {
    PREAMBLE_LINE,     // at the start of a line of the opening comments
    PREAMBLE_COMMENT,  // inside one of them
    NORMAL,
    NUMBER,         // after '*', '+', 'L', 'T' and their digits
    AFTER_NOTE,     // a note letter waits for its accidental
    OCTAVE_DIGIT,   // after 'O'
    COMMENT_START,  // after ';'
    COPY_LINE,
    SKIP_LINE,
};

inline constexpr std::size_t MDT_CHUNK = 64;

// The scalar engine's work area, where its chains write a piece's output
// before it goes to the writer in order: two bytes for each of the 32 KiB
// of a piece, and a step's stores past each segment. Its owner lends it,
// so that no frame of the engine holds it.
inline constexpr std::size_t MDT_ENGINE_SCRATCH = std::size_t{2} * 32 * 1024 + 64;

struct MdtMachine {
    MdtState state;
    bool packed;
    unsigned char letter = 0;  // upper-case letter - 'A' while AFTER_NOTE
    int octave = DEFAULT_OCTAVE_FIELD;
    // The scalar engine's choice, kept from block to block: the input has
    // lately been mostly comment lines, which go quicker one at a time.
    bool mostly_lines = false;
};

// A chunk kernel translates whole chunks of note lines while the state is
// NORMAL (or NUMBER when packing), the block holds the chunk and the byte
// after it (the look-ahead), and the writer has room for a chunk. It stops
// before a chunk that needs the per-byte step and returns false when it
// could not take one chunk.
using MdtChunkFn = bool (*)(MdtMachine& m, Reader& in, Writer& out);

// The kernel this build has for the level (from the table of levels);
// null where it has none.
MdtChunkFn mdt_chunk_kernel(CpuLevel level);

// The scalar engine, for any state outside the preamble.
// mdt_engine_block translates the rest of the block, with scratch of
// MDT_ENGINE_SCRATCH bytes; mdt_engine_bytes at most limit bytes of it,
// stopping where the body of a comment line begins.
void mdt_engine_block(MdtMachine& m, Reader& in, Writer& out, unsigned char* scratch);
void mdt_engine_bytes(MdtMachine& m, Reader& in, Writer& out, std::size_t limit);

}  // namespace quv
