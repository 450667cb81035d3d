#pragma once

#include "fetchcore_global.h"

// libcurl is opened by the first call that needs it (see CurlLibrary.cpp).
namespace fetchcore {

// True once libcurl has been opened in this process.
FETCHCORE_EXPORT bool curlLibraryOpen();

} // namespace fetchcore
