#pragma once

#include <QString>

// Event "game_install": unpacking of the downloaded game and its failure panel.
void reportGameInstallEvent(const QString &category, const QString &subCategory);
void reportGameInstallEventWithMessage(const QString &category, const QString &subCategory, const QString &message);
void reportGameInstallEventWithSource(const QString &category, const QString &subCategory, const QString &source);
