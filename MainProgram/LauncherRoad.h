#pragma once

#include "StartupSeam.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

// The launcher's start-up and shutdown: whether this process runs at all, what the main window
// relies on in a fixed order, the window's reveal, the event loop, and the teardown. main() of
// VeldmarkLauncherGlobal is only a call of runLauncher.
int runLauncher(int argc, char *argv[], const StartupSeam &seam = StartupSeam());

// The launch source of a command line as the process got it (argument 0 included); a null
// entry reads as empty.
QString launchSourceFromArgv(int argc, char *argv[]);

// Sets the style manager's language (an exception is logged and ignored), then the
// application's "widgetInspectorLanguage" property when an application exists.
void applyStyleLanguage(const QString &language);

// Where the reveal puts a window of that size: centred in the available area.
QPoint revealPosition(const QRect &available, const QSize &window);
