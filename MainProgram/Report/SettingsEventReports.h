#pragma once

#include <QString>
#include <QVariant>

// Event "settings": the game settings, repair, game location, device check and launcher
// settings dialogs. The category names the panel.

void reportSettingsEvent(const QString &category, const QString &subCategory);
void reportSettingsEventSource(const QString &category, const QString &subCategory, const QString &source);
void reportSettingsEventPanelExplore(const QString &category, const QString &subCategory, const QString &panelExplore);
void reportSettingsEventPath(const QString &category, const QString &subCategory, const QString &path);
void reportSettingsEventVersion(const QString &category, const QString &subCategory, const QString &version);
void reportSettingsEventResult(const QString &category, const QString &subCategory, const QVariant &result);
// "result" stays out when invalid; "result_list" (the candidates as compact JSON text) is
// always there.
void reportSettingsEventResultList(const QString &category, const QString &subCategory, const QVariant &result,
                                   const QString &resultList);
void reportSettingsEventBeforeResult(const QString &category, const QString &subCategory, const QVariant &before,
                                     const QVariant &result);
// The game's facts as the uninstall panel shows them; "size" is the size on disk as a text.
void reportBasicInfoPanel(const QString &subCategory, const QString &gameVersion, const QString &updateVersion,
                          const QString &size, const QString &installDate, const QString &lastPlayDate);
