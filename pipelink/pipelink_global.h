#pragma once

// Export macro of pipelink. Only the C interface and the generated settings are exported; the
// internal classes stay hidden in the shared library and are reached by the unit tests through
// the static twin built from the same objects.
#if defined(__GNUC__)
#  define PIPELINK_EXPORT __attribute__((visibility("default")))
#else
#  define PIPELINK_EXPORT
#endif
