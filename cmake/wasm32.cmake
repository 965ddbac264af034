# Builds the library's C API to WebAssembly with Debian's clang 14 and
# wasi-libc (packages clang-14, lld-14, wasi-libc, libc++-14-dev-wasm32,
# libclang-rt-14-dev-wasm32). The module imports no more of WASI than the
# environment lookup of QUV_CPU and the exit of abort; the JavaScript in web/
# supplies both. No exceptions: the core throws none.
# Use: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/wasm32.cmake [-DQUV_WASM_SIMD=ON]
# QUV_WASM_SIMD builds the module with WebAssembly SIMD (simd128) and the
# core's wasm-simd128 level; without it the module runs on any engine, at
# the portable level.
set(CMAKE_SYSTEM_NAME Generic)
set(QUV_WASM ON)
set(CMAKE_SYSTEM_VERSION 1)
# Not one of the native CPUs with kernels: the core builds its portable
# level, and the wasm-simd128 level when QUV_WASM_SIMD is on.
set(CMAKE_SYSTEM_PROCESSOR wasm32)

set(quv_wasm_target wasm32-wasi)
find_program(QUV_WASM_CLANGXX NAMES clang++-14 clang++ REQUIRED)
find_program(QUV_WASM_CLANG NAMES clang-14 clang REQUIRED)
set(CMAKE_CXX_COMPILER ${QUV_WASM_CLANGXX})
set(CMAKE_C_COMPILER ${QUV_WASM_CLANG})
set(CMAKE_CXX_COMPILER_TARGET ${quv_wasm_target})
set(CMAKE_C_COMPILER_TARGET ${quv_wasm_target})
# clang 14 names the linker wasm-ld; Debian's lld-14 installs it as wasm-ld-14.
find_program(QUV_WASM_LD NAMES wasm-ld-14 wasm-ld REQUIRED)
if(QUV_WASM_SIMD)
  set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions -msimd128")
else()
  set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions")
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=${QUV_WASM_LD}")

# Debian puts the WASI headers and libraries under /usr, by target triple.
set(CMAKE_FIND_ROOT_PATH /usr/lib/wasm32-wasi /usr/include/wasm32-wasi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Compiler checks link a test program; a static library needs no run.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
