#pragma once

#include "fetchcore_global.h"

#include <curl/curl.h>

#include <string>

// Certificate authorities the engine's handles trust for content hosts: the system bundle,
// plus the PEM file of the setting "contentCaFile" when it is set (a private CA of a test or
// demo host). The extra file is always added to the bundle, never used instead of it, and
// verification is never switched off.
namespace contenttrust {

// The bundle and the file, one after the other; empty when the setting is empty or the file
// cannot be read.
FETCHCORE_EXPORT std::string caBlob(const std::string &extraCaFile);
// Sets CURLOPT_CAINFO_BLOB on the handle when the setting names a file.
FETCHCORE_EXPORT void apply(CURL *easy);
FETCHCORE_EXPORT std::string systemBundlePath();

} // namespace contenttrust
