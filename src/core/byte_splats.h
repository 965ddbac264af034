// Each byte value repeated across 32 bytes, for the AVX2 level's splat
// under g++: a constant read from here is a memory operand of the
// instruction that uses it, where a constant the compiler sees is made anew
// in the loop (a move, a broadcast). Defined in its own file, so that the
// kernels cannot see its contents.
#pragma once

namespace quv {

struct ByteSplats {
    alignas(32) unsigned char of[256][32];
};

extern const ByteSplats byte_splats;

}  // namespace quv
