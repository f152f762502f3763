# Cross-build for 64-bit Windows with mingw-w64: the same source as the
# 32-bit build. Its tests run under wine64, which works also where the
# kernel refuses 32-bit programs.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
