# Cross build for the robot's Raspberry Pi (32-bit ARM, Debian's armhf) on a
# Debian PC: Debian's arm-linux-gnueabihf compiler, and the robot's libraries
# as armhf multiarch packages under /usr/lib/arm-linux-gnueabihf
# (scripts/setup armhf installs both). Executables built here run on the PC
# under qemu-arm, which CMake and CTest put in front of every test.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(ROBOT_CROSS_TRIPLE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${ROBOT_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ROBOT_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${ROBOT_CROSS_TRIPLE})

# Without this, GCC notes at every std::vector insert that GCC 7.1 changed how
# some arguments are passed on ARM. It matters only when linking code built
# by GCC 6 or older, which nothing here is.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)

# Libraries, headers and CMake packages only from the ARM side: the
# toolchain's own tree and the armhf multiarch packages in /usr. The native
# packages share /usr but keep their libraries and CMake files in
# lib/x86_64-linux-gnu, which is never searched with this library
# architecture, and the 32-bit x86 libraries of lib32 and libx32 are ignored.
# Tools (qemu-arm, pkg-config) are the PC's.
set(CMAKE_FIND_ROOT_PATH /usr/${ROBOT_CROSS_TRIPLE} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_IGNORE_PATH /lib32 /usr/lib32 /libx32 /usr/libx32)
set(CMAKE_FIND_USE_PACKAGE_REGISTRY OFF)

# pkg-config sees the armhf .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${ROBOT_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})

# The armhf C library package provides the ARM dynamic loader at its usual
# place (/lib/ld-linux-armhf.so.3) and the libraries in their multiarch
# folders, so qemu-arm needs no prefix: the programs load the same armhf
# packages as on the robot. (With -L /usr/arm-linux-gnueabihf the loader
# would be the cross toolchain's, another build than the libc it then loads.)
find_program(ROBOT_QEMU_ARM qemu-arm)
if(ROBOT_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ROBOT_QEMU_ARM})
endif()
