#include "NetWork/FileDownloadRun.h"

#include "NetWork/nxsdkdownloadmanager.h"

namespace {

using launcher_download::NxSDKDownloadManager;

// The pool itself, a child of the run, whose finished tasks the run passes on.
class ManagedFileDownloadRun : public FileDownloadRun
{
public:
    explicit ManagedFileDownloadRun(QObject *parent) : FileDownloadRun(parent), manager(new NxSDKDownloadManager(this))
    {
        connect(manager, &NxSDKDownloadManager::taskFinished, this, &FileDownloadRun::taskFinished);
    }

    void addTask(const QString &url, const QString &savePath, bool supportResume, const QString &md5,
                 qint64 totalBytes) override
    {
        manager->addTask(url, savePath, supportResume, md5, totalBytes);
    }

    // The pool's second figure is the bytes already there; the speed limit is the settings'.
    void startDownload(qint64 totalSize, qint64 maxSpeed) override
    {
        Q_UNUSED(maxSpeed);
        manager->startDownload(totalSize, 0);
    }

private:
    NxSDKDownloadManager *manager;
};

} // namespace

FileDownloadRun *FileDownloadRun::createManaged(QObject *parent)
{
    return new ManagedFileDownloadRun(parent);
}
