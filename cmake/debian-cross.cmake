# What both ARM toolchain files share: Debian's cross compilers for
# SELVIX_TRIPLE (crossbuild-essential-*), the target's libraries from the
# multiarch -dev packages (dpkg --add-architecture), and qemu-user to run
# what was built. Included by cmake/<triple>.cmake; not used on its own.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${SELVIX_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${SELVIX_TRIPLE}-g++)

# Debian's cross compilers already search /usr/include/<triple> and
# /usr/lib/<triple>, where the multiarch -dev packages put the target's files.
# CMake is told the same, so find_package and find_library take nothing of
# the build machine's own architecture.
set(CMAKE_LIBRARY_ARCHITECTURE ${SELVIX_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${SELVIX_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config reads only the target's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${SELVIX_TRIPLE}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Test programs, and gtest's listing of their cases, run under qemu-user
# (qemu-user-static). Programs a suite starts itself (selvix-node as a child)
# are run by the kernel through binfmt, which scripts/install-deps enables.
set(CMAKE_CROSSCOMPILING_EMULATOR ${SELVIX_QEMU})
