#pragma once

#include <QString>

#include <functional>
#include <memory>

class VeldmakLauncherUninstaller;

// The uninstaller's start-up road, from the crash filter to the shutdown after the event loop.

// The uninstaller's own language rule over the system locale's name, every test
// case-sensitive: "zh_CN" stays, any other name holding "zh" is "zh_TW", then "ja" gives
// "ja_JP", "ko" "ko_KR", everything else "en_US".
QString uninstallerLanguageForLocale(const QString &localeName);
// The uninstall entry's "language" when it is set, else the rule above over the system locale.
QString uninstallerStartupLanguage();

// Writes the machine's memory generation and frequency, as texts, into every event the tracker
// builds.
void registerUninstallerDcAppendParams();

using UninstallerWindowFactory = std::function<std::unique_ptr<VeldmakLauncherUninstaller>()>;

// The whole road; 0 for every early exit, else the event loop's result. makeWindow is called
// once the services are up.
int runUninstaller(int argc, char **argv, const UninstallerWindowFactory &makeWindow);
