#pragma once

#include <QString>

class QWidget;

namespace shots {

// Saves a dialog pictured over its window under name, after checking that its texts fit.
using DialogSaver = void (*)(QWidget &window, QWidget &dialog, const QString &name);

// The game settings window over the main window: its base-info page and its "More" page in the
// language ("game_setting_base_<lang>", "game_setting_more_<lang>").
void gameSettingPages(const QString &language, DialogSaver save);
// With no game bound ("game_setting_unbound_en_US") and while the game runs
// ("game_setting_running_en_US").
void gameSettingUnbound(DialogSaver save);
void gameSettingRunning(DialogSaver save);

} // namespace shots
