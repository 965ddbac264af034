# Cross-compiles for IBM Z, a big-endian 64-bit CPU, with Debian's
# g++-s390x-linux-gnu; the tests run under qemu-s390x (package qemu-user).
# Use: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
set(QUV_CROSS_TRIPLE s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(QUV_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
