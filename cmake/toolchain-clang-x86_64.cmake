# The fuzz targets: Debian's clang and lld for 64-bit Windows, against the
# MinGW-w64 headers and libraries that the GCC cross build uses, so that the
# instrumented objects link with that build's archives. Only clang has the
# coverage instrumentation that libFuzzer reads.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)

set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET ${TOOLCHAIN_PREFIX})
set(CMAKE_CXX_COMPILER_TARGET ${TOOLCHAIN_PREFIX})
set(CMAKE_AR llvm-ar-14)
set(CMAKE_RANLIB llvm-ranlib-14)

# clang finds the MinGW-w64 headers and libraries by itself, but not GCC's
# C++ library, which lives in the folder of the GCC flavour the build uses.
set(DVK_GCC_DIR /usr/lib/gcc/${TOOLCHAIN_PREFIX}/12-posix)
set(CMAKE_CXX_FLAGS_INIT
  "-nostdinc++ -isystem ${DVK_GCC_DIR}/include/c++ -isystem ${DVK_GCC_DIR}/include/c++/${TOOLCHAIN_PREFIX} -isystem ${DVK_GCC_DIR}/include/c++/backward")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -L${DVK_GCC_DIR}")

set(CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
