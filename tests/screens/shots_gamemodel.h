#pragma once

#include <QString>

class QWidget;

namespace shots {

// Saves a dialog pictured over its window under name, after checking that its texts fit.
using DialogSaver = void (*)(QWidget &window, QWidget &dialog, const QString &name);

// The game model's version check: a start click while an update is due, over the main window
// ("game_version_check").
void gameVersionCheck(DialogSaver save);

// The alerts of a failed install, in the current language, over the main window:
// "game_install_failed" (no archive), "game_extract_error" (7-Zip refuses the archive),
// "game_download_error" (files held, first install) and "game_update_error" (validation failed
// after an update), each name followed by suffix.
void gameInstallAlerts(DialogSaver save, const QString &language, const QString &suffix);

} // namespace shots
