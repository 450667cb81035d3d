#pragma once

#include "groundkit_global.h"

#include <QString>

namespace NxSDKTools {

// Adds the certificate authorities of the last "cacert*.pem" of folder (by name, case-sensitive)
// to the process's default TLS configuration, keeping the ones already there. Nothing changes
// when the folder holds no such file. The programs ship the root bundle as "cacert.pem" in
// their resources.
GROUNDKIT_EXPORT void loadCaCertificates(const QString &folder);

} // namespace NxSDKTools
