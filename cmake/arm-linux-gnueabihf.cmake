# Cross build for 32-bit ARM (a Raspberry Pi running a 32-bit system) with
# Debian's cross compiler, g++-arm-linux-gnueabihf. As for arm64, the
# target's libraries are Debian's armhf packages installed beside the build
# machine's own (dpkg --add-architecture armhf), and the tests run under
# qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
# g++ notes that GCC 7.1 changed how some arguments are passed on 32-bit ARM:
# of concern only for code linked with objects from before GCC 7.1, and
# every object here is built by this compiler.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
