#pragma once

#include <QString>

class QWidget;

namespace shots {

// Saves a dialog pictured over its window under name, after checking that its texts fit.
using DialogSaver = void (*)(QWidget &window, QWidget &dialog, const QString &name);

// The game model's version check: a start click while an update is due, over the main window
// ("game_version_check").
void gameVersionCheck(DialogSaver save);

} // namespace shots
