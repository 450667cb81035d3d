// The uninstaller's windows and dialogs in fixed states, pictured for people to look at. Each
// picture is <snake_case name>.png in VELDMARK_SCREENS_DIR; the checks only make sure that
// what is pictured is whole.
#include "shots_uninstaller.h"

#include "TestEnvironment.h"

#include <QtTest>

#include <memory>

class UninstallerScreens : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }

    void choosePage() { uninstaller_shots::choosePage(); }
    void choosePageGameChecked() { uninstaller_shots::choosePageGameChecked(); }
    void progressPage() { uninstaller_shots::progressPage(); }
    void donePage() { uninstaller_shots::donePage(); }
    void runningTip() { uninstaller_shots::runningTip(); }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

QTEST_MAIN(UninstallerScreens)
#include "tst_screens_uninstaller.moc"
