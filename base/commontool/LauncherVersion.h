#pragma once

#include "groundkit_global.h"

#include <QString>

// The suite's version, one build-time value (the CMake cache value VELDMARK_LAUNCHER_VERSION)
// that every program reads, so a second build of the same tree can carry a higher version.
namespace veldmark {

// The four-part version, for example "1.2.8.2345".
GROUNDKIT_EXPORT QString launcherVersion();

// The last part of the version, for example "2345".
GROUNDKIT_EXPORT QString launcherBuildNumber();

} // namespace veldmark
