#pragma once

#include <QByteArray>
#include <QString>

// What the repair dialog's tests read off the screen.
namespace repairkit {

// The key's text in the current language, as the widget set shows it.
QString translated(const QString &key);
// The text of the toast while it is up; empty when none is shown.
QString toastText();
// The download engine's lines go to Qt's message log (and so to a test's MessageLog).
void routeEngineLog();
// The lower-case hex MD5 of the bytes.
QString md5Of(const QByteArray &data);

} // namespace repairkit
