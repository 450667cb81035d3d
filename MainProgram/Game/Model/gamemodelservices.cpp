/*
 * Completes a partly filled set of services: the caller's set is copied, a member that is still
 * null or empty gets its default, and one already given is kept.
 */
#include "Game/Model/gamemodelservices.h"

#include "Game/Model/gamedialoghost.h"
#include "Game/Model/updatestatemachine.h"
#include "NetWork/DownloadStats/DownloadStatsSessionAdapter.h"
#include "NetWork/NxSDKRequestSourceInfo.h"
#include "Setting/NxSDKSetting.h"

#include <QDateTime>

namespace {

// Without a window to show them on, the notices are dropped and a wait for the window ends at
// once.
class WindowlessDialogHost : public GameDialogHost
{
public:
    void whenReady(std::function<void()> callback) override
    {
        // Runs inside the call, before whenReady returns, so the caller must have finished its own
        // preparations by then.
        if (callback)
            callback();
    }
    void showUpdateNeeded(std::function<void()>, std::function<void()>) override {}
    // The false tells the caller that the callback was dropped uncalled;
    // GameStatusModel::showFailureDialog then feeds its event itself.
    bool showDownloadFailure(bool, const QString &, std::function<void()>) override { return false; }
    void showInstallError(const QString &, const QString &) override {}
    void showErrorToast(const QString &) override {}
};

} // namespace

GameModelServices GameModelServices::completed() const
{
    GameModelServices done = *this;
    if (!done.requestSource)
        done.requestSource = &NxSDKRequestSourceInfo::instance();
    if (!done.settings)
        done.settings = NxSDKSetting::instance();
    if (!done.machine)
        done.machine = UpdateStateMachine::instance();
    if (!done.dialogHost)
        done.dialogHost = std::make_shared<WindowlessDialogHost>();
    if (!done.clock)
        done.clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    if (!done.removal)
        done.removal = std::make_shared<SafeRemoval::FileOperations>();
    // The download run tests the factory before calling it, as it may be empty even now.
    if (!done.statsFactory)
        done.statsFactory = downloadStatsFactoryForThisBuild();
    return done;
}
