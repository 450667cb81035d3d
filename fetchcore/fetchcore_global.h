#pragma once

// fetchcore is built with hidden visibility; only what carries FETCHCORE_EXPORT is part of the
// library's interface. The static twin used by the white-box tests needs no decoration.
#if defined(FETCHCORE_STATIC)
#define FETCHCORE_EXPORT
#else
#define FETCHCORE_EXPORT __attribute__((visibility("default")))
#endif
