/*
 * Builds and takes down the surroundings of a settings dialog under test. The constructor first
 * puts the process-wide singletons (settings store, translations, styles) to known values, because
 * they outlive a kit and would carry one test's changes into the next, and then shows the main
 * window. openDialog takes its dialog from makeDialog, which hands over the kit's fakes through
 * services. The remaining functions read back what the dialog reported, printed or stored.
 */
#include "SettingDialogKit.h"

#include "Setting/NxSDKSetting.h"
#include "platform/PlatformDebugOutput.h"
#include "translation/TranslationManager.h"

#include "KiteStyleManager.h"

#include <QMutexLocker>
#include <QtTest>

void SettingDialogKit::prepareProcess()
{
    LauncherWindowKit::prepareProcess();
}

SettingDialogKit::SettingDialogKit()
{
    NxSDKSetting *settings = NxSDKSetting::instance();
    settings->setDirectClose(false);
    settings->setFirstStart(true);
    settings->setDownloadSpeed(0);
    settings->setDownloadSpeedLimit(0);
    settings->setLanguage(QStringLiteral("en_US"));
    TranslationManager::instance()->setCurrentLanguage(QStringLiteral("en_US"));
    kite_components::KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
    m_window = m_windowKit.makeWindow();
    LauncherWindowKit::showAndExpose(*m_window);
    PlatformDebugOutput::setCapture([this](const QByteArray &text) {
        QMutexLocker lock(&m_debugMutex);
        m_debugLines.append(text);
    });
    // Drops the events recorded while the window was built and shown, so that a test's list begins
    // with the dialog's own.
    sink().clear();
}

SettingDialogKit::~SettingDialogKit()
{
    // The capture holds a pointer to this kit and locks its mutex, so it has to be removed before
    // either goes away.
    PlatformDebugOutput::setCapture({});
    // Dialogs still open go with the window; their deferred deletions run before the fakes go.
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

SettingDialogServices SettingDialogKit::services()
{
    SettingDialogServices services;
    services.logUpload = &upload;
    services.updateCheck = &updates;
    services.speedLimit = &engine;
    services.keyActionAllowed = [this](const QString &, const QString &action, QWidget *) {
        keyActions.append(action);
        return allowKeyAction;
    };
    // Facts and update log are read at the moment of the call, while releaseEnv is copied now and
    // must be set before the dialog is made.
    services.deviceFacts = [this] { return facts; };
    services.updateLog = [this] { return updateLog; };
    services.releaseEnv = releaseEnv;
    return services;
}

NxSDKSettingDialog *SettingDialogKit::makeDialog()
{
    return new NxSDKSettingDialog(QStringLiteral("NxSDKSettingDialog"), m_window.get(), services());
}

NxSDKSettingDialog *SettingDialogKit::openDialog()
{
    NxSDKSettingDialog *dialog = makeDialog();
    dialog->prepareForShow();
    dialog->ShowToCenter(m_window.get(), 0);
    dialog->raise();
    dialog->activateWindow();
    if (!QTest::qWaitForWindowExposed(dialog))
        qWarning() << "the settings dialog was not exposed";
    return dialog;
}

QList<RecordingEventSink::Event> SettingDialogKit::settingEvents() const
{
    QList<RecordingEventSink::Event> out;
    // The cast is needed because sink() is not const; the events are only read.
    const QList<RecordingEventSink::Event> all = const_cast<SettingDialogKit *>(this)->sink().events();
    for (const RecordingEventSink::Event &event : all) {
        if (event.name == QLatin1String("settings")
            && event.params.value(QStringLiteral("category")).toString() == QLatin1String("launcher_setting"))
            out.append(event);
    }
    return out;
}

QStringList SettingDialogKit::settingSubCategories() const
{
    QStringList out;
    for (const RecordingEventSink::Event &event : settingEvents())
        out.append(event.params.value(QStringLiteral("sub_category")).toString());
    return out;
}

QList<QByteArray> SettingDialogKit::debugLines() const
{
    QMutexLocker lock(&m_debugMutex);
    return m_debugLines;
}

void SettingDialogKit::clearDebugLines()
{
    QMutexLocker lock(&m_debugMutex);
    m_debugLines.clear();
}

std::unique_ptr<NxSDKSetting> SettingDialogKit::storedSettings()
{
    // A separate object loads the file, so the result shows what was saved and not what the
    // singleton holds in memory.
    return std::make_unique<NxSDKSetting>(NxSDKSetting::confFilePath());
}
