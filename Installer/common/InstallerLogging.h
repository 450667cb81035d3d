#pragma once

#include <QString>
#include <QtGlobal>

class QMessageLogContext;

// The log set-up of the installer and the uninstaller: one file "install/install.log" under
// "<application data>/VeldmarkLauncherGlobal/Logs/", local lines encrypted, and the upload
// writer on; the log-report manager sends from the same folder under the key "install".
namespace installer_logging {

inline constexpr char kLogKey[] = "install";

// "<application data>/VeldmarkLauncherGlobal/Logs/", with the trailing "/".
QString logFolder();

} // namespace installer_logging

void initInstallerLogging(const QString &language);

// Qt's message handler of both programs: every message goes to the logger.
void installerMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
