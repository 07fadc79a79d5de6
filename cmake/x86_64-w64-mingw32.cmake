# Cross build for 64-bit Windows with Debian's MinGW-w64 compiler, the
# variant with POSIX threads (g++-mingw-w64-x86-64-posix): its C++ library
# has std::thread and the clocks the program uses. The program and its tests
# run under Wine on the build machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
# Every program of the build links its C and C++ runtimes in: a Windows
# machine has no MinGW DLLs to load, and Wine finds none either.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
