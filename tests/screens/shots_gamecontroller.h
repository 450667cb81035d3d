#pragma once

#include <QString>

namespace shots {

// The game status button in one state, over a dark backdrop, as "game_status_button_<name>":
// name is the state's name, with "_hover" for the pointer over it and a language code for
// another language ("Detecting_ru_RU").
void gameStatusButton(const QString &name);

} // namespace shots
