# IBM Z Linux, the big-endian target, run under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(MORVU_TARGET_TRIPLE s390x-linux-gnu)
set(MORVU_QEMU_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
