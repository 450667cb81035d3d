#pragma once

#include <QString>

// The paths the installation steps share.

// folder, "/" and name, in native separators.
QString joinedPath(const QString &folder, const QString &name);

// The installer's temporary folder, "<generic data location>/vmlTmps", made private to this
// user (0700, ours, not a link) when missing. Its path also when it cannot be made (logged),
// so that writing into it fails and says so.
QString installerTempFolder();
