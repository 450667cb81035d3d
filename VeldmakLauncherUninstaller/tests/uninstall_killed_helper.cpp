// An uninstall run that is killed part-way: the window confirmed as a player would, the
// deletion worker's removal calls counted, and the process ended by SIGKILL just before the
// removal given as the argument (1 = before the first). Without a kill it ends with 0 once
// the deletion is done.
#include "UninstallerTestAccess.h"
#include "VeldmakLauncherUninstaller.h"

#include "UninstallFixture.h"

#include "translation/TranslationManager.h"

#include <QApplication>

#include <atomic>
#include <csignal>

namespace {

class KillingOperations : public SafeRemoval::FileOperations
{
public:
    explicit KillingOperations(int killAt)
        : m_killAt(killAt)
    {
    }

    int unlinkAt(int folderFd, const char *name, int flags) const override
    {
        if (++m_calls == m_killAt)
            std::raise(SIGKILL);
        return SafeRemoval::FileOperations::unlinkAt(folderFd, name, flags);
    }

private:
    const int m_killAt;
    mutable std::atomic<int> m_calls{0};
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const KillingOperations operations(app.arguments().value(1).toInt());
    app.setProperty("currentLanguage", QStringLiteral("en_US"));
    TranslationManager::instance()->init(QStringLiteral("en_US"), QString());
    VeldmakLauncherUninstaller window;
    window.show();
    UninstallerTestAccess access(window);
    access.setFileOperations(&operations);
    if (!uninstall_fixture::answerConfirmation(window, 0))
        return 2;
    return QTest::qWaitFor([&access] { return access.deleteFinished(); }, 60000) ? 0 : 3;
}
