#pragma once

#include "FakeSettingLogUpload.h"
#include "FakeSettingUpdateCheck.h"
#include "LauncherWindowKit.h"
#include "RecordingSpeedLimit.h"
#include "TestEnvironment.h"
#include "TopBar/settingdialog.h"

#include <memory>

class NxSDKSetting;

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPointer>

// The surroundings of one settings dialog under test: a private root (registry, XDG folders), a
// real main window shown offscreen with LauncherWindowKit's fakes, the dialog's neighbours
// played by fakes, the settings store reset to a fresh installation's values, and the
// debugger output captured.
class SettingDialogKit
{
public:
    // Once per test program, before any kit.
    static void prepareProcess();

    SettingDialogKit();
    ~SettingDialogKit();
    SettingDialogKit(const SettingDialogKit &) = delete;
    SettingDialogKit &operator=(const SettingDialogKit &) = delete;

    // A new dialog as the top bar makes it, parented under the main window (not yet shown).
    NxSDKSettingDialog *makeDialog();
    // makeDialog, prepareForShow, centred over the main window and shown.
    NxSDKSettingDialog *openDialog();
    SettingDialogServices services();

    VeldmakLauncher &window() { return *m_window; }
    RecordingEventSink &sink() { return m_windowKit.sink(); }
    // The "settings" events of the launcher settings, in order.
    QList<RecordingEventSink::Event> settingEvents() const;
    // The sub-categories of those events.
    QStringList settingSubCategories() const;
    // The debugger output's texts since the kit was made (or cleared).
    QList<QByteArray> debugLines() const;
    void clearDebugLines();

    TestEnvironment &environment() { return m_env; }
    // The settings as a fresh store reads them back from "app.conf.dat".
    static std::unique_ptr<NxSDKSetting> storedSettings();

    FakeSettingLogUpload upload;
    FakeSettingUpdateCheck updates;
    RecordingSpeedLimit engine;
    // The key-action pre-check's answer, and the actions it was asked about.
    bool allowKeyAction = true;
    QStringList keyActions;
    SettingDeviceFacts facts{QStringLiteral("Test CPU"), {QStringLiteral("Test GPU")}, QStringLiteral("16 GB"),
                             QStringLiteral("launch-id")};
    bool releaseEnv = true;
    // What a change-log dialog opened from the About page asks through: nothing by default, so
    // it shows its state page at once.
    UpdateLogServices updateLog;

private:
    TestEnvironment m_env;
    LauncherWindowKit m_windowKit;
    std::unique_ptr<VeldmakLauncher> m_window;
    mutable QMutex m_debugMutex;
    QList<QByteArray> m_debugLines;
};
