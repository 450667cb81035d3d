#pragma once

#include "LauncherServices.h"
#include "MainWindow/MainWindowViewFactory.h"

#include <memory>

class FakeGameStateSource;

// For programs that show the real views without the start-up road (the screenshot programs):
// the process's launch-server client and settings store, and the game's state installed at the
// time of the call as the state and the door to the machine (a door that ignores the events when
// the installed one is not a door too).
LauncherServices processServices();
// The real views over processServices().
std::shared_ptr<MainWindowViewFactory> processViews();
// The same with game as the state and the door, whatever is installed.
LauncherServices processServices(std::shared_ptr<FakeGameStateSource> game);
std::shared_ptr<MainWindowViewFactory> processViews(std::shared_ptr<FakeGameStateSource> game);
