/*
 * Takes the installer's own window through an installation by setting its options and pressing its
 * buttons. The constructor sets process-wide state, and the destructor clears the payload file and
 * the free-space variable, so the lifetimes of two harnesses must not overlap. After install() the
 * window stays open on its last page for pressFinish().
 */
#include "InstallHarness.h"

#include "Installer.h"
#include "InstallerTestAccess.h"
#include "payload/PayloadSize.h"

#include "commontool/CommonSDKTools.h"
#include "commontool/LauncherVersion.h"
#include "translation/TranslationManager.h"

#include "ModalDialogDriver.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QtTest>

#include <memory>

namespace {

constexpr int kInstallTimeoutMs = 180000;

} // namespace

InstallHarness::InstallHarness()
{
    setCarriedPayloadFile(TestEnvironment::binDir() + QStringLiteral("/Installer"));
    // 1 << 40 bytes is 1 TiB; without the cast the shift would overflow an int.
    qputenv("VELDMARK_FREE_BYTES", QByteArray::number(qint64(1) << 40));
    // A language that the test program has already set is kept.
    if (qApp->property("currentLanguage").toString().isEmpty())
        qApp->setProperty("currentLanguage", QStringLiteral("en_US"));
    TranslationManager::instance()->init(qApp->property("currentLanguage").toString(), QString());
}

InstallHarness::~InstallHarness()
{
    // The window goes first, while the payload file and the variable it ran with are still set.
    m_window.reset();
    setCarriedPayloadFile(QString());
    qunsetenv("VELDMARK_FREE_BYTES");
}

bool InstallHarness::install(const Options &options, QString *error)
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    // On a repeated call the new window is built before the old one is destroyed.
    m_window = std::make_unique<Installer>();
    m_window->show();
    InstallerTestAccess access(*m_window);
    access.agreementCheck()->setChecked(true);
    access.installPath() = QDir::toNativeSeparators(options.root);
    access.setDesktopShortcut(options.desktopShortcut);
    access.setAutoStart(options.autoStart);
    // Over a registered installation of this or a later version the window asks first; the
    // harness goes on ("Continue Install").
    std::unique_ptr<ModalDialogDriver> sameVersion;
    if (!CommonSDKTools::uninstallRegistry().value(QStringLiteral("DisplayVersion")).toString().isEmpty()) {
        // The driver has to be running before the button is pressed, since a modal dialog holds up
        // the code that opened it. It lives until install() returns.
        sameVersion = std::make_unique<ModalDialogDriver>(QString(), kInstallTimeoutMs);
        sameVersion->click(QStringLiteral("dialog_default_buttons_default_yes_"));
        sameVersion->start();
    }
    if (!ModalDialogDriver::clickButton(access.quickInstallButton()))
        return fail(QStringLiteral("the quick install button could not be pressed"));
    // Page 2 alone is not enough: the close button must be enabled too. The wait runs the event
    // loop for up to 180 seconds.
    if (!QTest::qWaitFor([&access] { return access.page() == 2 && access.closeButton()->isEnabled(); },
                         kInstallTimeoutMs))
        return fail(QStringLiteral("the finish page did not show; page %1").arg(access.page()));
    return true;
}

bool InstallHarness::pressFinish()
{
    // There is no window until install() has been called.
    if (!m_window)
        return false;
    return ModalDialogDriver::clickButton(InstallerTestAccess(*m_window).finishButton());
}

QString InstallHarness::versionFolder(const QString &root)
{
    return root + QLatin1Char('/') + veldmark::launcherVersion();
}
