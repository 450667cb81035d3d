// The installer's windows and dialogs in fixed states, pictured for people to look at. Each
// picture is <snake_case name>.png in VELDMARK_SCREENS_DIR; the checks only make sure that
// what is pictured is whole.
#include "shots_installer.h"

#include "TestEnvironment.h"

#include <QtTest>

#include <memory>

class InstallerScreens : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }

    void installPageEnglish() { installer_shots::installPage(QStringLiteral("en_US")); }
    void installPageJapanese() { installer_shots::installPage(QStringLiteral("ja_JP")); }
    void installPageThai() { installer_shots::installPage(QStringLiteral("th_TH")); }
    void installPageKorean() { installer_shots::installPage(QStringLiteral("ko_KR")); }
    void progressPage() { installer_shots::progressPage(); }
    void finishPage() { installer_shots::finishPage(); }
    void pathDialog() { installer_shots::pathDialog(true); }
    void pathDialogNoSpace() { installer_shots::pathDialog(false); }
    void lackSpaceDialog() { installer_shots::lackSpaceDialog(); }
    void runningTip() { installer_shots::runningTip(); }
    void startFailed() { installer_shots::startFailed(); }
    void agreementPrompt() { installer_shots::agreementPrompt(); }
    void alreadyInstalled() { installer_shots::alreadyInstalled(); }
    void createDirFailed() { installer_shots::createDirFailed(); }
    void extractFailed() { installer_shots::extractFailed(false); }
    void extractNoSpace() { installer_shots::extractFailed(true); }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

QTEST_MAIN(InstallerScreens)
#include "tst_screens_installer.moc"
