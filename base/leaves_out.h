// What a build of the library leaves out. The installer program's copy
// (installer/CMakeLists.txt) is built without what the program never does:
// with SAVERPACK_DECODE_ONLY it never compresses, with SAVERPACK_FILES_ONLY
// its transfers and streams run between files only, never from or to
// memory. Code that depends on either tests these constants, so that what
// a build leaves out folds away; a request for it fails.
#pragma once

#if defined(SAVERPACK_DECODE_ONLY)
inline constexpr bool BUILD_COMPRESSES = false;
#else
inline constexpr bool BUILD_COMPRESSES = true;
#endif

#if defined(SAVERPACK_FILES_ONLY)
inline constexpr bool BUILD_HAS_MEMORY_ENDS = false;
#else
inline constexpr bool BUILD_HAS_MEMORY_ENDS = true;
#endif
