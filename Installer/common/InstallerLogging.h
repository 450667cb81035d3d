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
// The same set-up for any program of this family: the log file "<key>/<key>.log" under folder
// (made when missing), local lines encrypted, the upload writer on, and the log-report manager
// sending from that folder under the key.
void initProgramLogging(const QString &folder, const QString &key, const QString &language);

// Qt's message handler of both programs: every message goes to the logger.
void installerMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
