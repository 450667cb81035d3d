#pragma once

// Export macro of widgetry. The objects are compiled once with default visibility for their
// exported names, so the same objects make the shared library and the static twin that the
// installer and the uninstaller carry built in.
#if defined(__GNUC__)
#  define WIDGETRY_EXPORT __attribute__((visibility("default")))
#else
#  define WIDGETRY_EXPORT
#endif
