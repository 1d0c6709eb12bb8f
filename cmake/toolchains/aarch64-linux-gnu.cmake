# 64-bit ARM Linux (little-endian), run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(MORVU_TARGET_TRIPLE aarch64-linux-gnu)
set(MORVU_QEMU_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
