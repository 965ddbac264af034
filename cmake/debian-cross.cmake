# Shared by the Linux cross toolchain files: Debian's cross compiler for
# QUV_CROSS_TRIPLE, its sysroot, and qemu-user to run what is built there
# (configure checks, test discovery, the tests), so that nothing depends on
# binfmt_misc. Set QUV_CROSS_TRIPLE, CMAKE_SYSTEM_PROCESSOR and
# QUV_CROSS_QEMU before including this file.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${QUV_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QUV_CROSS_TRIPLE}-g++)

set(QUV_CROSS_SYSROOT /usr/${QUV_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${QUV_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L: the dynamically linked test programs find the target's loader and
# libraries there; the static quv needs none of it.
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUV_CROSS_QEMU} -L ${QUV_CROSS_SYSROOT})
