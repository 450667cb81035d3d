#pragma once

#include "Game/View/selectpath/selectpathenvironment.h"

#include "KiteBlockingDialog.h"

#include <QPointer>

class LocateGameOpener;
class QVBoxLayout;
class RequestSourceClient;

namespace kite_components {
class KiteFrame;
class KiteIconButton;
class KiteIconTextButton;
class KiteLabel;
class KiteTextBrowser;
} // namespace kite_components

// The choice of the folder the game is downloaded and installed into: the drive list with an
// SSD-first recommendation, the space the game needs against the space free, warnings for a
// folder that is not empty or holds the game already, and the way to locate an installed game
// instead. exec() returns 1 when the player confirmed with "start install"; selectedPath() is
// then the folder, created.
class DownloadSelectPathDialog : public kite_components::KiteBlockingDialog
{
    Q_OBJECT

public:
    DownloadSelectPathDialog(const QString &name, QWidget *parent, RequestSourceClient *requestSource,
                             LocateGameOpener *locateOpener,
                             SelectPathEnvironment environment = SelectPathEnvironment::system());
    ~DownloadSelectPathDialog() override;

    QString selectedPath() const { return m_selectPath; }
    QString currentPath() const { return m_currentPath; }
    QString recommendedDriveLetter() const { return m_recommendDriveLetter; }
    bool badgeShown() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void InitUi();
    void styleChrome();
    void buildRecommendRow(QVBoxLayout *layout, QWidget *content);
    void buildPathRow(QVBoxLayout *layout, QWidget *content);
    void buildSpaceInfo(QVBoxLayout *layout, QWidget *content);
    void buildWarnings(QVBoxLayout *layout, QWidget *content);
    void buildButtons();
    void initRecommendedPath();
    void showPath(const QString &path);
    void updateShownPath(const QString &path, bool chosenNow);
    void updateHint(const QString &letter, bool isSsd, bool chosen);
    void updateBadge(const QString &path);
    void fitHintWidth();
    bool pathLabelElided() const;
    void hidePathTip();
    void showPathTip();
    void recentreLater();
    qint64 requiredBytes() const;
    qint64 neededBytes() const;
    void onModifyClicked();
    void onLocateClicked();
    void onInstallClicked();

    RequestSourceClient *m_requestSource = nullptr;
    LocateGameOpener *m_locateOpener = nullptr;
    SelectPathEnvironment m_environment;

    QString m_selectPath;
    QString m_currentPath;
    QString m_recommendDriveLetter;
    bool m_recommendDriveIsSsd = false;
    bool m_userSelected = false;

    QPointer<kite_components::KiteFrame> m_recommandFrame;
    QPointer<kite_components::KiteTextBrowser> m_recommandLabel;
    QPointer<kite_components::KiteFrame> m_selectPathFrame;
    QPointer<kite_components::KiteIconTextButton> m_badge;
    QPointer<kite_components::KiteLabel> m_pathLabel;
    QPointer<kite_components::KiteIconButton> m_modifyBtn;
    QPointer<kite_components::KiteLabel> m_spaceLabel;
    QPointer<kite_components::KiteLabel> m_spaceAvaContentLabel;
    QPointer<kite_components::KiteFrame> m_insufficientSpaceFrame;
    QPointer<kite_components::KiteTextBrowser> m_pathHasFileErrorLabel;
    QPointer<kite_components::KiteTextBrowser> m_pathHasGameExeErrorLabel;
    QPointer<kite_components::KiteIconTextButton> m_locateGameBtn;
    QPointer<kite_components::KiteIconTextButton> m_installBtn;
};
