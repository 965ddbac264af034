# Cross-compiles for 64-bit ARM with Debian's g++-aarch64-linux-gnu; the
# tests run under qemu-aarch64 (package qemu-user). NEON is part of every
# aarch64 CPU, so the NEON kernels need no extra flags.
# Use: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(QUV_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QUV_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
