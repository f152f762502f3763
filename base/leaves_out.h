// What a build of the library leaves out. The installer program's copy
// (installer/CMakeLists.txt) is built without what the program never does:
// with SAVERPACK_DECODE_ONLY it never compresses, with SAVERPACK_FILES_ONLY
// its transfers and streams run between files only, never from or to
// memory; with SAVERPACK_NO_INITIALISED_DATA its variables all start as
// zeros, so that the program has no section of initialised data (a
// 512-byte block of its file): what starts otherwise is set when the
// program starts. Code that depends on any of them tests these constants,
// so that what a build leaves out folds away; a request for it fails.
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

#if defined(SAVERPACK_NO_INITIALISED_DATA)
inline constexpr bool BUILD_HAS_INITIALISED_DATA = false;
#else
inline constexpr bool BUILD_HAS_INITIALISED_DATA = true;
#endif
