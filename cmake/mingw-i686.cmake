# Cross-builds the win32 target: 32-bit Windows with mingw-w64's posix-thread
# compilers (std::thread needs them). Used by `scripts/build win32`:
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

# Only the target's own headers and libraries (zlib from libz-mingw-w64-dev
# lives here); programs such as the emulator come from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs and gtest discovery run under Wine. Callers wrap the whole
# run in scripts/wine-isolated; never run this emulator outside it.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# -O2 for Release, as the native build uses: GCC 12 at -O3 warns falsely
# (-Wrestrict) inside std::string. Set before the compiler's defaults.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of a Release build")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of a Release build")

# Vista is the oldest system with WSAPoll.
add_compile_definitions(_WIN32_WINNT=0x0600 WIN32_LEAN_AND_MEAN NOMINMAX)

# Everything static, winpthread included, so a DLL or test program runs with
# no mingw DLL beside it; -static only affects libraries that have an
# archive, so the system import libraries stay as they are.
set(_selvix_static_link "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_selvix_static_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_selvix_static_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_selvix_static_link}")

# libz.a rather than the import library of a zlib1.dll we do not ship.
set(ZLIB_USE_STATIC_LIBS ON)
