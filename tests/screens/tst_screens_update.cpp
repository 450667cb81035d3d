// The updater's window and notices in fixed states, pictured for people to look at. Each
// picture is <snake_case name>.png in VELDMARK_SCREENS_DIR; the checks only make sure that what
// is pictured is whole.
#include "shots_updateflow.h"
#include "shots_updater.h"

#include "TestEnvironment.h"

#include <QtTest>

#include <memory>

class UpdateScreens : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }

    void windowIdle() { updater_shots::windowIdle(); }
    void windowDownloading() { updater_shots::windowDownloading(); }
    void windowExtracting() { updater_shots::windowExtracting(); }
    void processFailed() { updater_shots::processFailed(); }
    void updaterRunningTip() { updater_shots::updaterRunningTip(); }
    void downloadFailed() { updateflow_shots::downloadFailed(); }
    void extractError() { updateflow_shots::extractError(); }
    void extractErrorDiskFull() { updateflow_shots::extractErrorDiskFull(); }
    void openLauncherFailed() { updateflow_shots::openLauncherFailed(); }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

QTEST_MAIN(UpdateScreens)
#include "tst_screens_update.moc"
