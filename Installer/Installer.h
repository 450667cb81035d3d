#pragma once

#include "KiteWindow.h"

#include <QFuture>
#include <QPointer>
#include <QString>
#include <QStringList>

class ExtractorRunner;
class InstallPathDialog;
class QHBoxLayout;
class QStackedWidget;
class QVBoxLayout;

namespace kite_components {
class KiteCheckSegTextButton;
class KiteComboBox;
class KiteDragBand;
class KiteFrame;
class KiteIconTextButton;
class KiteLabel;
class KiteProgressBar;
class KiteSmallInformationDialog;
class KiteTitleButton;
} // namespace kite_components

// The installer's window: a frameless 800 x 480 picture with a language box and two title
// buttons, and three pages: the install page (quick and custom installation, the agreement
// box), the progress page of the unpacking and the finish page that starts the launcher. It
// holds what the installation works on (path, options, phase) and tracks every action.
class Installer : public kite_components::KiteWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Installer)
    // The tests' reach into the window's state.
    friend class InstallerTestAccess;

public:
    // Custom: the path chosen in the install-path dialog ("hand"); Quick: the default ("auto").
    enum InstallMethod { Custom = 0, Quick = 1 };

    explicit Installer(QWidget *parent = nullptr);
    ~Installer() override;

    // The blocking tip that the uninstaller tried to start; at most one at a time.
    void showRunningTip();

    // The space a quick installation needs: six times the launcher archive, at most the largest
    // signed 64-bit count.
    qint64 requiredSpace() const;

    QString currentInstallPath() const { return installPath; }

public slots:
    void onWindowMinium();
    void onWindowClose();
    void onLanguageChanged(const QString &lang);
    void onQuickInstallBtnClicked();
    void onCustomInstallBtnClicked();
    void onExtractFinished(bool success, const QString &message);
    void onExtractProgress(int percent, const QString &file);
    void onFinishBtnClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void initInstallPath();
    void initUi();
    void buildTopBar();
    void buildInstallPage();
    void buildProgressPage();
    void buildFinishPage();
    void applyLayoutStyle();
    void refreshAgreementText();
    void applyCurrentLanguage();
    void applyBackground(const QString &language);
    QString pageCategory() const;
    QString serviceStatus() const;
    void onLanguageIndexChanged(int index);
    void onAgreementToggled(bool checked);
    void onAgreementLinkClicked(int index, const QString &href);
    void onLackSpaceDialogClosed(QWidget *dialog);
    void showStartFailedDialog();
    void onInstallPathDialogClosed(InstallPathDialog *dialog, bool confirmed);
    void startTempFolderRemoval();
    void showFinishPage();

    // The start: the agreement, an installed version, the folder, then the pool's stop of
    // running launchers, which hands the unpacking back.
    void StartInstall(InstallMethod method);
    void askForAgreement(InstallMethod method);
    bool checkEnviroment();
    bool prepareInstallFolder();
    static void stopRunningLaunchers(const QString &installPath, const QString &registeredLocation,
                                     const QString &registeredVersion, const QString &archivePath,
                                     const QString &tempPath, Installer *window);
    // The unpacking of the carried archive and what a failure leaves.
    void unpackLauncherArchive(const QString &archivePath, const QString &tempPath);
    bool extractInstaller(quint32 id, const QString &target);
    void createExtractor();
    void onInstallFailed(int code);
    void rollbackInstall();
    // The end of a successful unpacking.
    void completeInstall();
    void carryOverEarlierInstallation(const QString &earlierLocation, const QString &earlierVersion);
    void registerUninstaller();
    void createDesktopShortcut();
    // The links' picture beside the start stub, which a new version folder leaves in place.
    void writeShortcutIcon();
    void setAutoStartEntry(bool enable);
    void storeChannelInformation();
    void deleteTempFolder();

    QVBoxLayout *mainLayout = nullptr;
    QHBoxLayout *topBarLayout = nullptr;
    kite_components::KiteTitleButton *minimizeButton = nullptr;
    kite_components::KiteTitleButton *closeButton = nullptr;
    kite_components::KiteFrame *installPage = nullptr;
    QVBoxLayout *installPageLayout = nullptr;
    kite_components::KiteIconTextButton *quickInstallButton = nullptr;
    kite_components::KiteIconTextButton *customInstallButton = nullptr;
    kite_components::KiteFrame *agreementBar = nullptr;
    QHBoxLayout *agreementBarLayout = nullptr;
    kite_components::KiteCheckSegTextButton *agreementCheck = nullptr;
    kite_components::KiteComboBox *languageBox = nullptr;
    ExtractorRunner *extractor = nullptr;
    int installPhase = 0;
    QStackedWidget *pageStack = nullptr;
    kite_components::KiteFrame *progressPage = nullptr;
    kite_components::KiteLabel *progressLabel = nullptr;
    kite_components::KiteProgressBar *progressBar = nullptr;
    kite_components::KiteFrame *finishPage = nullptr;
    kite_components::KiteLabel *finishLabel = nullptr;
    kite_components::KiteIconTextButton *finishButton = nullptr;
    QStringList languageNames;
    QStringList languageCodes;
    kite_components::KiteDragBand *dragBand = nullptr;
    QString installPath;
    QString registeredLocation;
    QString registeredVersion;
    bool desktopShortcut = true;
    bool autoStart = false;
    QString trackedInstalledVersion;
    QPointer<kite_components::KiteSmallInformationDialog> tipDialog;
    // Whether the current attempt made the version folder, which only then a rollback removes.
    bool versionFolderCreated = false;
    // The window's job on the pool (the stop of launchers, the temporary folder's removal),
    // waited for before the window goes.
    QFuture<void> poolJob;
};
