#pragma once

// Export macro of groundkit. The library's objects are compiled once with default visibility
// for their exported names, so the same objects make the shared library and the static twin.
#if defined(__GNUC__)
#  define GROUNDKIT_EXPORT __attribute__((visibility("default")))
#else
#  define GROUNDKIT_EXPORT
#endif
