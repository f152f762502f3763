# Cross-build for 32-bit Windows with mingw-w64: what we ship. Its tests
# run under 32-bit Wine where the kernel runs 32-bit programs.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TOOLCHAIN_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
