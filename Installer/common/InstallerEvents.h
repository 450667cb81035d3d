#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariant>

// The installer's tracked events: every one is named "installer" and carries its panel
// ("category") and what happened ("sub_category"), each value a text. Each function ends in
// one call of the report sink (the event tracker unless a test has put a recorder there).

void trackInstallerEvent(const QString &category, const QString &subCategory);
void trackLanguageSwitch(const QString &category, const QVariant &before, const QVariant &after);
void trackInstallerEventWithVersion(const QString &category, const QString &subCategory,
                                    const QString &installedVersion);
void trackInstallStart(const QString &category, const QString &subCategory, const QString &installedVersion,
                       const QString &type, const QString &shortcut, const QString &autoStart);
void trackInstallerEventWithStatus(const QString &category, const QString &subCategory, const QString &status);
void trackPathChoice(const QString &category, const QString &subCategory, const QString &type,
                     const QString &autoStart, const QString &shortcut);
void trackServiceChoice(const QString &category, const QString &subCategory, const QString &type,
                        const QString &serviceStatus);
// "message" only when it is not empty.
void trackInstallEnd(const QString &result, const QString &message);
// The uninstaller's events with one more value: whether the game goes too
// ("unload_game_resource", "1" or "0"), and how the deletion ended ("result").
void trackUninstallEventWithGameFlag(const QString &category, const QString &subCategory, const QString &gameFlag);
void trackUninstallEventWithResult(const QString &category, const QString &subCategory, const QString &result);

// The installer's identity and the machine's hardware facts, written into every event object
// the tracker builds (replacing values of the same names); registered once at start-up. Runs on
// the tracker's thread; the machine facts are read once per process.
void appendInstallerEventParams(const QString &eventName, QJsonObject &object);
