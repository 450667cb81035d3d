#pragma once

#include <QString>
#include <QVariant>

// Event "unload": the uninstall confirmation and the uninstall itself.
// "size" is the installed game's size on disk as a text.
void reportUnloadPanel(const QString &subCategory, const QString &gameVersion, const QString &updateVersion,
                       const QString &size, const QString &installDate, const QString &lastPlayDate);
// These two read the versions, the install date and the last start from the game's state at the
// moment of the call.
void reportUnloadProgressUnloadStart(const QVariant &size);
// "result": "success" or "fail".
void reportUnloadProgressUnloadEnd(const QString &result, const QVariant &size);
