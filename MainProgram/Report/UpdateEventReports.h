#pragma once

#include <QString>
#include <QVariant>

// Event "update": the transfer of an update to an installed game. Every parameter after the
// sub_category is optional and stays out of the event when empty or invalid.
void reportUpdateEvent(const QString &category, const QString &subCategory, const QString &gameVersion = {},
                       const QString &updateVersion = {}, const QVariant &size = {}, const QVariant &rank = {},
                       const QString &result = {}, const QString &message = {});
// Versions and size are always written; "rank" and "download_size" only when known.
void reportUpdateProgressUpdatePause(const QString &gameVersion, const QString &updateVersion, const QVariant &size,
                                     const QVariant &rank = {}, const QVariant &downloadSize = {});
