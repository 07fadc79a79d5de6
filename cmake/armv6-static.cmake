# Cross build for the ARMv6 boards (Raspberry Pi Zero, Zero W, Pi 1), which
# Debian's armhf (ARMv7) does not reach, with Debian's cross compiler for its
# armel port, g++-arm-linux-gnueabi: code for ARMv5TE with software floating
# point, which every 32-bit ARM board runs. Built with
# -DARRIVO_FULLY_STATIC=ON, the program is linked fully static, C library
# included, so the same binary runs on any 32-bit ARM Linux, Raspberry Pi
# OS's armhf and Debian's armel alike, whatever their own libraries were
# built for.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv6l)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
# The oldest core of those boards, the Pi Zero's and the Pi 1's ARM1176.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -cpu arm1176)
# As for armhf: g++ notes that GCC 7.1 changed how some arguments are passed
# on 32-bit ARM, of concern only with objects from before it.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
