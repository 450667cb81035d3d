#pragma once

#include <QString>

class QWidget;

namespace shots {

// The game status button in one state, over a dark backdrop, as "game_status_button_<name>":
// name is the state's name, with "_hover" for the pointer over it and a language code for
// another language ("Detecting_ru_RU").
void gameStatusButton(const QString &name);

// Saves a dialog pictured over its window under name, after checking that its texts fit.
using WindowDialogSaver = void (*)(QWidget &window, QWidget &dialog, const QString &name);

// The game panel in a plain window: "get_game" (with the locate line), "downloading" (the
// download panel above the button at 45.67 %) and "get_game_ja" (the 382-pixel locate line in
// Japanese), as "game_panel_<name>".
void gamePanel(const QString &name);
// The download panel alone with a download's figures ("download_info_panel").
void downloadInfoPanel();
// The failure notice of a client that cannot start, over a stand-in for the main window
// ("game_start_failed").
void gameStartFailed(WindowDialogSaver save);

} // namespace shots
