#pragma once

#include "KiteWindow.h"

#include <QNetworkReply>
#include <QPointer>
#include <QString>

#include <functional>

class ExtractorRunner;
class StagedInstall;
namespace update_download {
class NxSDKDownloadManager;
}
class QHBoxLayout;
class QLocalServer;
class QProgressBar;
class QVBoxLayout;

namespace kite_components {
class KiteDragBand;
class KiteFrame;
class KiteLabel;
class KiteSmallInformationDialog;
class KiteTitleButton;
} // namespace kite_components

// The updater's only window, and the object that carries the whole update: a frameless 800 x 480
// picture with a minimise and a close button and, at its foot, a darkened band with a text line,
// a thin progress bar and a detail line. It holds the versions, the trace id, the download and
// the extraction, and the update server main opened for it.
class Update : public kite_components::KiteWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Update)
    // The tests' reach into the window's state.
    friend class UpdateTestAccess;

public:
    // Builds the window and shows it (transparent at first, centred, opaque on the next turn).
    explicit Update(QWidget *parent = nullptr);
    ~Update() override;

    void setCurrentVersion(const QString &version);
    // Also the trace id of every log line of the updater's module.
    void setTraceId(const QString &traceId);

    // The update server, held so that it is closed before another launcher is started: a
    // launcher that finds it listening hands over to it and quits.
    void setUpdateServer(QLocalServer *server);
    // Closes and deletes the server; nothing when there is none.
    void closeUpdateServer();

    // Takes the detail line out of the band, once.
    void hideDetailLabel();

    // Starts the main program of the updater's own folder again and closes the window; when that
    // program cannot be started, the "open launcher failed!" notice, whose "Ok" closes it.
    void processFailed();
    // Brings the window to the front with the tip that no launcher runs while the updater does;
    // at most one tip at a time.
    void showUpdaterRunningTip();

    // Decrypts and checks the update order and, when it offers a newer usable version, starts
    // the archive's download; everything else ends in processFailed (an empty order only logs).
    void analysisLauncherUpdateInfo(const QString &encryptedInfo);
    // At start: settles what a killed updater left in the install root (a staging folder, a
    // switch cut short), one log line each.
    static void recoverInterruptedUpdate();
    // Runs at shut-down: when an installation armed it, a detached shell removes the old version
    // folder after a pause.
    void deleteOldData();
    // Repoints the first start-menu entry whose program is oldPath to newPath.
    void fixTaskbarShortcut(const QString &oldPath, const QString &newPath);

    // The file steps of the installation, replaceable where a test cannot make them fail.
    struct FileOperations
    {
        std::function<bool(const QString &, const QString &)> copySettings;
        std::function<bool(const QString &, const QString &)> copyCache;
        std::function<bool(const QString &)> removeFile;
    };
    void setFileOperations(const FileOperations &operations) { m_fileOps = operations; }
    // The 7-Zip program of the extraction; empty takes the "7zz" beside the updater.
    void setSevenZipProgram(const QString &path) { m_sevenZipProgram = path; }

    // The window has been closed (main runs no event loop for a window closed before it).
    bool hasClosed() const { return m_closed; }

public slots:
    void onTaskProgress(const QString &url, qlonglong bytesReceived, qlonglong bytesTotal);
    void onTaskFinished(const QString &url, bool success, QNetworkReply::NetworkError error,
                        const QString &errorString, const QString &errorCode);
    void startExtraction(bool downloadSucceeded);
    void showExtractProgress(int percent, const QString &file);
    void onExtractZipFinished(bool successful, const QString &error);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildUi();
    void applyLayoutMetrics();
    void buildTopRow();
    void buildBand();
    void showProcessFailedDialog();
    void startArchiveDownload(const QString &url, const QString &md5, qint64 size);
    void showDownloadFailedDialog(const QString &errorString, const QString &errorCode);
    void showExtractErrorDialog(const QString &error);
    void showOpenLauncherFailedDialog();
    StagedInstall staging() const;
    void discardStaging();
    void failInstallation(const QString &error);
    // The carry-over into the staged version folder; returns the result code.
    QString carryOver();
    QString copyEventCache(const QString &targetFolder, const QString &code);
    bool switchToNewVersion();
    // The registry, the archive, the pins and the new version's start; returns the result code.
    QString completeInstallation(QString code, bool &done);
    // The old folder's removal is armed only for a version folder beside the new one under an
    // install root that holds the start stub or the new version's main program.
    bool oldFolderRemovable() const;
    QString oldFolder() const;
    QString installRoot() const;
    QString newFolder() const;

    QVBoxLayout *m_mainLayout = nullptr;
    QHBoxLayout *m_topLayout = nullptr;
    QVBoxLayout *m_bandLayout = nullptr;
    kite_components::KiteFrame *m_band = nullptr;
    kite_components::KiteLabel *m_textLabel = nullptr;
    kite_components::KiteLabel *m_textDetailLabel = nullptr;
    QProgressBar *m_progressBar = nullptr;
    kite_components::KiteTitleButton *m_miniBtn = nullptr;
    kite_components::KiteTitleButton *m_closeBtn = nullptr;
    update_download::NxSDKDownloadManager *m_downloadManager = nullptr;
    ExtractorRunner *m_extractor = nullptr;
    QString m_archivePath;
    QString m_currentVersion;
    QString m_traceId;
    QString m_newVersion;
    qint64 m_downloadedBytes = 0;
    qint64 m_totalBytes = 0;
    kite_components::KiteDragBand *m_dragBand = nullptr;
    bool m_forceUpdate = false;
    bool m_detailHidden = false;
    bool m_oldDataArmed = false;
    // A staging folder of this run exists; removed when the window goes.
    bool m_staged = false;
    double m_extractPercentSeen = 0;
    FileOperations m_fileOps;
    QString m_sevenZipProgram;
    QPointer<kite_components::KiteSmallInformationDialog> m_tipDialog;
    QPointer<QLocalServer> m_updateServer;
    QString m_backgroundPath;
    bool m_closed = false;
};

// The hook the window registers with the event tracker: the device's memory and the graphics
// adapter's three strings in every event object.
void appendDeviceParams(const QString &eventName, QJsonObject &object);

// "%1B" below 1024, else KB, MB or GB with two decimals.
QString formatByteSize(qint64 bytes);
// The percentage's shortest form with up to six significant digits.
QString percentText(double percent);
