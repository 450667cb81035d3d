#pragma once

#include <QJsonObject>
#include <QString>

// Stores a login record as the launcher would find it: the row of the build's environment in
// "presistentData.db" of the current application-data root, made with the program's own key
// material (created when missing) and cipher. An existing row is replaced. The file and its
// table are made when missing. False, with the reason in error, when it cannot be written.
bool writeLoginRecord(const QJsonObject &record, QString *error = nullptr);
