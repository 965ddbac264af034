// Opens and closes a region of code compiled for a CPU level above the
// build's baseline: every function defined in it may use the named
// instruction set extensions. Include the region's headers before opening
// it, so that only the level's own code takes the target.
#pragma once

#define QUV_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define QUV_TARGET_BEGIN(features) \
    QUV_PRAGMA(clang attribute push(__attribute__((target(features))), apply_to = function))
#define QUV_TARGET_END QUV_PRAGMA(clang attribute pop)
#else
#define QUV_TARGET_BEGIN(features) QUV_PRAGMA(GCC push_options) QUV_PRAGMA(GCC target(features))
#define QUV_TARGET_END QUV_PRAGMA(GCC pop_options)
#endif
