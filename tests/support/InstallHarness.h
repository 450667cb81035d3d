#pragma once

#include <QString>

#include <memory>

class Installer;

// Installs the payload of the built bin/Installer into a folder of the test's through the real
// installer window (offscreen): the agreement ticked, quick installation with ample free space,
// until the finish page shows. Everything else the installation writes (registry, shortcuts,
// auto-start, application data) goes where the test's environment points. The update and
// uninstall tests start from what it leaves.
class InstallHarness
{
public:
    struct Options
    {
        QString root; // the install root, made when missing
        bool desktopShortcut = true;
        bool autoStart = false;
    };

    InstallHarness();
    ~InstallHarness();
    InstallHarness(const InstallHarness &) = delete;
    InstallHarness &operator=(const InstallHarness &) = delete;

    // True once the finish page shows; error says what went wrong otherwise.
    bool install(const Options &options, QString *error = nullptr);
    // The window of the last install, on its finish page; null before.
    Installer *window() const { return m_window.get(); }
    // Presses the finish button, which starts <root>/Launcher and closes the window.
    bool pressFinish();

    // "<root>/<this build's version>".
    static QString versionFolder(const QString &root);

private:
    std::unique_ptr<Installer> m_window;
};
