#pragma once

#include <QString>

class QWidget;

namespace shots {

// Saves a dialog pictured over its window under name, after checking that its texts fit.
using LocateDialogSaver = void (*)(QWidget &window, QWidget &dialog, const QString &name);

// The locate dialog over the main window in the language: its introduction
// ("locate_game_intro_<lang>"), its result list of three installations, two of one version
// ("locate_game_result_<lang>"), and the hint after a search that found nothing
// ("locate_game_notfound_<lang>", the hint over the dialog over the window).
void locateGame(const QString &language, LocateDialogSaver save);
// The dialog while it searches ("locate_game_searching_en_US").
void locateGameSearching(LocateDialogSaver save);

} // namespace shots
