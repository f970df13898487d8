# Cross-builds for 32-bit ARM with hardware floating point (Debian armhf:
# 32-bit Raspberry Pi OS, older NAS boxes). size_t and pointers are 32 bits.
# Used by `scripts/build armhf`:
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_PROCESSOR arm)
set(SELVIX_TRIPLE arm-linux-gnueabihf)
set(SELVIX_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
