#pragma once

#include <QJsonObject>
#include <QString>

// The device facts every uploaded event carries: memory, display adapters, disk kinds, board
// UUID, machine kind, BIOS and the login track id.

// The hook: writes the facts into the event object under construction. Runs on the event
// tracker's thread; safe from several threads at once.
void appendDeviceParams(const QString &eventName, QJsonObject &fields);
// Installs appendDeviceParams as the event tracker's hook (replacing any earlier one).
void registerDcAppendParams();
