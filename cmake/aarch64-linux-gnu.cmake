# Cross-builds for 64-bit ARM (Debian arm64: Raspberry Pi 3, 4 and 5 on a
# 64-bit system, most ARM NAS boxes). Used by `scripts/build arm64`:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(SELVIX_TRIPLE aarch64-linux-gnu)
set(SELVIX_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
