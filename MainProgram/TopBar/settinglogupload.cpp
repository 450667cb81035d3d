/*
 * Forwards the dialog's upload calls to LogUploadManager and passes that manager's uploadFinished
 * signal on as its own.
 */
#include "TopBar/settinglogupload.h"

namespace {

class LauncherLogUpload : public SettingLogUpload
{
public:
    LauncherLogUpload()
        : m_manager(LogUploadManager::instance())
    {
        connect(m_manager, &LogUploadManager::uploadFinished, this, &SettingLogUpload::uploadFinished);
    }

    bool isUploading() const override { return m_manager->isUploading(); }
    bool triggerUpload(QWidget *requester) override { return m_manager->triggerUpload(requester); }

private:
    LogUploadManager *m_manager;
};

} // namespace

SettingLogUpload *SettingLogUpload::launcherDefault()
{
    // Allocated once and never deleted, so no destructor of it runs during exit.
    static LauncherLogUpload *relay = new LauncherLogUpload;
    return relay;
}
