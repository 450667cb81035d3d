#pragma once

#include "fetchcore_global.h"

#include <string>

// Signed URLs carry their signature in the query and the CDN headers carry the device id:
// neither may reach a log line whole.
namespace logredaction {

// Every query value of every URL-like text is replaced by "***"; names stay readable.
FETCHCORE_EXPORT std::string maskQuery(const std::string &text);
// A request-header trace with the query values masked and the device-id header's value removed.
FETCHCORE_EXPORT std::string redactHeaderTrace(const std::string &text);

} // namespace logredaction
