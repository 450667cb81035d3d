#pragma once

#include "KiteWindow.h"

#include <QPointer>
#include <QString>

#include <functional>

namespace kite_components {
class KiteCheckButton;
class KiteFrame;
class KiteIconTextButton;
class KiteLabel;
class KiteTextBrowser;
} // namespace kite_components

// The custom installation's choice of folder and options: the path with a folder button, the
// space needed against the space free on the path's volume, a red warning that blocks
// confirming while space lacks, and the desktop-shortcut and auto-start options. It ends
// through sig_close: true when confirmed with enough space, false from its close button.
class InstallPathDialog : public kite_components::KiteWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InstallPathDialog)

public:
    // The folder the player picked, empty when cancelled.
    using FolderPicker = std::function<QString(QWidget *parent, const QString &caption)>;
    // The system's picker: folders only, links not resolved.
    static FolderPicker systemFolderPicker();

    InstallPathDialog(qint64 requiredBytes, const QString &path, QWidget *parent,
                      FolderPicker pickFolder = systemFolderPicker());
    ~InstallPathDialog() override;

    QString selectedPath() const { return path; }
    bool desktopShortcutChecked() const;
    bool autoStartChecked() const;
    bool spaceWarningShown() const { return warningShown; }
    bool continueBlocked() const { return blocked; }

signals:
    void sig_close(bool bConfirmed);

public slots:
    void browsePath();
    void updateSpaceInfo();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void initUi();
    void buildPathFrame(QWidget *content, QLayout *column);
    void buildSpaceFrame(QWidget *content, QLayout *column);
    void buildWarningFrame(QWidget *content, QLayout *column);
    void buildOptionsFrame(QWidget *content, QLayout *column);
    void onContinueClicked();
    void showPath(const QString &text);
    bool pathLabelElided() const;
    void showPathTip();
    void hidePathTip();

    QPointer<kite_components::KiteLabel> pathLabel;
    QPointer<kite_components::KiteFrame> pathFrame;
    QPointer<kite_components::KiteLabel> needSpaceLabel;
    QPointer<kite_components::KiteLabel> availableSpaceLabel;
    QPointer<kite_components::KiteTextBrowser> warningText;
    QPointer<kite_components::KiteFrame> warningFrame;
    QPointer<kite_components::KiteCheckButton> shortcutCheck;
    QPointer<kite_components::KiteCheckButton> autoStartCheck;
    QPointer<kite_components::KiteIconTextButton> continueButton;
    const qint64 requiredBytes;
    QString path;
    bool warningShown = false;
    bool blocked = false;
    FolderPicker pickFolder;
};
