# Shared part of the Linux cross toolchains: Debian's cross compiler for
# MORVU_TARGET_TRIPLE, its C library as the sysroot, and qemu-user to run the
# test programs (CTest and gtest discovery prefix every run with the emulator).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${MORVU_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${MORVU_TARGET_TRIPLE}-g++)
set(MORVU_TARGET_SYSROOT /usr/${MORVU_TARGET_TRIPLE})

set(CMAKE_FIND_ROOT_PATH ${MORVU_TARGET_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(MORVU_QEMU qemu-${MORVU_QEMU_ARCH} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${MORVU_QEMU} -L ${MORVU_TARGET_SYSROOT})
