#pragma once

#include "TestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// A desktop entry file as read by an independent Python reader (read_desktop_entry.py): its
// keys with the string escapes undone, and "ExecArgs", Exec split by the quoting rules.
inline QJsonObject readDesktopEntryWithPython(const QString &file)
{
    const QByteArray script = TestEnvironment::readFile(TestEnvironment::sourceDir()
                                                        + QStringLiteral("/tests/support/read_desktop_entry.py"));
    return QJsonDocument::fromJson(TestEnvironment::runPython(QString::fromUtf8(script), {file})).object();
}
