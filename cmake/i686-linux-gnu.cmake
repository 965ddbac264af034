# Cross-compiles for 32-bit x86 with Debian's g++-i686-linux-gnu; the tests
# run under qemu-i386 (package qemu-user). The project's CMakeLists.txt asks
# for 64-bit file offsets and times on every 32-bit target.
# Use: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake
set(QUV_CROSS_TRIPLE i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QUV_CROSS_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

# Every program static: under qemu-i386 7.2 a dynamically linked i686
# program's forked child spins before its first system call, so no test
# could start quv.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
