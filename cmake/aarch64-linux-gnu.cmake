# Cross build for 64-bit ARM (a Raspberry Pi 3, 4 or 5 running a 64-bit
# system) with Debian's cross compiler, g++-aarch64-linux-gnu. The target's
# libraries are Debian's arm64 packages, installed beside the build
# machine's own (dpkg --add-architecture arm64). The tests run under
# qemu-user, which finds the target's dynamic loader where libc6:arm64 puts it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
