#pragma once

#include <QString>

// The log set-up of the installer and the uninstaller: one file "install/install.log" under
// "<application data>/VeldmarkLauncherGlobal/Logs/", local lines encrypted, and the upload
// writer on; the log-report manager sends from the same folder under the key "install".
namespace installer_logging {

inline constexpr char kLogKey[] = "install";

} // namespace installer_logging

void initInstallerLogging(const QString &language);
