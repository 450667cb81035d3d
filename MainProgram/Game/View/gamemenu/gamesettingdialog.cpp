/*
 * Builds a settings window with a two-row menu and two pages, copies the game's facts into the
 * first page and reports what the player views and clicks. Selecting a row goes through
 * onTabIndexChanged, which has the page built on first use, shows it and reports it. The folder's
 * size takes its own path: startSizeCount numbers a count and runs it on a worker thread,
 * sizeCounted accepts only the latest number, and callbacks given to whenSizeKnown run then, or at
 * once if the size is known. The widget pointers start null, so the refresh code tests them before
 * use.
 */
#include "Game/View/gamemenu/gamesettingdialog.h"

#include "CommonWidget/externallink.h"
#include "Game/View/gamemenu/gamemenustyle.h"
#include "GameStateSource.h"
#include "NxSDKTools/NxSDKTools.h"
#include "Report/SettingsEventReports.h"
#include "resources/launcherimages.h"

#include "KiteFrame.h"
#include "KiteIconButton.h"
#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteListWidget.h"
#include "KiteScrollArea.h"
#include "KiteStackedWidget.h"
#include "ToastWidget.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <QtDebug>

using kite_components::BorderRadiusParams;
using kite_components::KiteFrame;
using kite_components::KiteListWidget;
using kite_components::KiteScrollArea;
using kite_components::KiteStackedWidget;
using kite_components::ToastWidget;

namespace {

const QString kBasePanel = QStringLiteral("basic_info_panel");
const QString kSeniorPanel = QStringLiteral("senior_panel");
constexpr int kMenuWidth = 176;
constexpr int kPageCount = 2;

bool isBusyState(int state)
{
    return state == Detecting || state == Maintaining;
}

// One counter serves all dialogs in the process. It starts empty, which startSizeCount takes to
// mean directorySize, and the returned reference lets setFolderSizeCounter replace it.
GameSettingDialog::FolderSizeCounter &folderSizeCounter()
{
    static GameSettingDialog::FolderSizeCounter counter;
    return counter;
}

} // namespace

GameSettingDialog::GameSettingDialog(const QString &objectName, QWidget *parent,
                                     std::shared_ptr<GameStateSource> game, std::shared_ptr<GameEventSink> events)
    : KiteWindow(objectName, parent)
    , m_game(std::move(game))
    , m_events(std::move(events))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    LauncherImages::ensureRegistered();
    SetCustomTitleBar(QStringLiteral("game setting"), kMenuWidth, QStringLiteral(":/images/imgs/topbar/Setting.png"));
    if (KiteFrame *content = GetWindowContentFrame())
        content->SetBackgroundColorParams(QStringLiteral("#121212"));
    // The width is the menu's 176 plus the right side's 522, so changing one of the three means
    // changing another with it.
    SetContentFixedSize(698, 454);
    setObjectName(objectName);
    SetCloseWhenCloseButtonClicked(true);
    InitUi();
}

GameSettingDialog::~GameSettingDialog() = default;

void GameSettingDialog::InitUi()
{
    connect(this, &KiteWindow::sCloseButtonClicked, this, &GameSettingDialog::onCloseButtonClicked);
    KiteFrame *content = GetWindowContentFrame();
    if (!content) {
        qWarning() << "[GameSettingDialog]" << "dialog_content_frame is null";
        return;
    }
    content->SetBorderRadius(BorderRadiusParams{0, 0, 8, 8});
    content->SetBackgroundColorParams(QStringLiteral("#151515"));
    auto *contentLayout = new QHBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);

    auto *leftWidget = new KiteFrame(content);
    leftWidget->setObjectName(QStringLiteral("GameSettingDialog_leftWidget"));
    leftWidget->setFixedWidth(kMenuWidth);
    leftWidget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    leftWidget->SetBackgroundColorParams(QStringLiteral("#121212"));
    auto *leftLayout = new QVBoxLayout(leftWidget);
    leftLayout->setContentsMargins(16, 0, 16, 12);
    leftLayout->setSpacing(0);

    leftListWidget = new KiteListWidget(leftWidget);
    leftListWidget->setObjectName(QStringLiteral("GameSettingDialog_leftListWidget"));
    leftListWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    leftListWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    leftListWidget->setFocusPolicy(Qt::NoFocus);
    applyMenuListStyle(leftListWidget);
    leftListWidget->addItem(QStringLiteral("base info"));
    leftListWidget->addItem(QStringLiteral("More"));
    leftListWidget->setCurrentRow(0);
    leftLayout->addWidget(leftListWidget);
    contentLayout->addWidget(leftWidget);

    auto *rightWidget = new KiteFrame(content);
    rightWidget->setObjectName(QStringLiteral("GameSettingDialog_rightWidget"));
    rightWidget->setFixedWidth(522);
    rightWidget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    rightWidget->SetBorderRadius(BorderRadiusParams{0, 0, 8, 0});
    rightWidget->SetBackgroundColorParams(QStringLiteral("#151515"));
    auto *rightLayout = new QVBoxLayout(rightWidget);
    rightLayout->setContentsMargins(16, 0, 16, 0);
    rightLayout->setSpacing(0);

    rightStackedWidget = new KiteStackedWidget(rightWidget);
    rightStackedWidget->setObjectName(QStringLiteral("GameSettingDialog_rightStackedWidget"));
    rightStackedWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Both pages start as empty placeholders so that page numbers match the menu rows from the
    // start; the flags record which placeholder has been replaced.
    pageCreated = QList<bool>(kPageCount, false);
    for (int page = 0; page < kPageCount; ++page)
        rightStackedWidget->addWidget(new QWidget(rightStackedWidget));
    rightLayout->addWidget(rightStackedWidget, 1);
    ensurePageCreated(0);
    rightStackedWidget->setCurrentIndex(0);
    // Connected after row 0 was selected, so building the window reports no explore event.
    connect(leftListWidget, &KiteListWidget::currentRowChanged, this, &GameSettingDialog::onTabIndexChanged);
    contentLayout->addWidget(rightWidget);
}

void GameSettingDialog::ensurePageCreated(int index)
{
    if (!rightStackedWidget || index < 0 || index >= pageCreated.size())
        return;
    if (pageCreated[index] || (index != 0 && index != 1))
        return;
    KiteScrollArea *page = index == 0 ? baseInfoWidget() : superSettingWidget();
    // A failed build keeps the placeholder and leaves the flag false, so the next selection tries
    // again.
    if (!page)
        return;
    QWidget *placeholder = rightStackedWidget->widget(index);
    // Taking out the current page makes the stack pick another one, so the index is noted first
    // and set again after the insertion. Building page 0 while it is shown needs this. Page 1 is
    // built from the menu while page 0 is still current, and the caller switches afterwards.
    const int current = rightStackedWidget->currentIndex();
    rightStackedWidget->removeWidget(placeholder);
    delete placeholder;
    rightStackedWidget->insertWidget(index, page);
    if (index == current)
        rightStackedWidget->setCurrentIndex(index);
    pageCreated[index] = true;
}

void GameSettingDialog::onTabIndexChanged(int index)
{
    ensurePageCreated(index);
    if (rightStackedWidget)
        rightStackedWidget->setCurrentIndex(index);
    if (index == 0)
        reportBaseInfoExplore();
    else
        reportSettingsEvent(kSeniorPanel, QStringLiteral("explore"));
}

void GameSettingDialog::showFirstPage()
{
    if (leftListWidget) {
        // Selecting a row that is already current emits no signal, so in that case the page is set
        // directly.
        if (leftListWidget->currentRow() != 0)
            leftListWidget->setCurrentRow(0);
        else if (rightStackedWidget)
            rightStackedWidget->setCurrentIndex(0);
    }
    reportBaseInfoExplore();
}

void GameSettingDialog::refreshBaseInfo()
{
    const std::shared_ptr<GameStateSource> game = m_game;
    const QString path = game->veldmarkPath();
    startSizeCount(path);
    if (installTimeLabel)
        installTimeLabel->SetText(QStringLiteral("install time:%1"), {game->gameInstallTime()});
    if (curGameVersionLabel)
        curGameVersionLabel->SetText(QStringLiteral("Current game version"),
                                     {QStringLiteral(": "), game->curGamePackageVersion()});
    if (latestGameVersionLabel)
        latestGameVersionLabel->SetText(QStringLiteral("Last game version"),
                                        {QStringLiteral(": "), game->latestGamePackageVersion()});
    if (pathLabel)
        pathLabel->SetText(path);
    const bool running = game->gameRunning();
    const bool updating = game->updating();
    // A bound path is needed to uninstall but not to relocate, so with an empty path and an idle
    // game only the relocation button of the two is enabled.
    if (uninstallGameBtn)
        uninstallGameBtn->setEnabled(!(running || updating || game->uinstalling() || path.isEmpty()));
    if (relocateGameDirBtn)
        relocateGameDirBtn->setEnabled(!(running || updating || isBusyState(game->currentGameResourceState())));
    updateClearCacheBtnState();
    if (openGameDirBtn)
        openGameDirBtn->setEnabled(!path.isEmpty());
}

void GameSettingDialog::updateClearCacheBtnState()
{
    // Pages are built on demand, so a refresh of page 0 can come before this button exists.
    if (!clearCacheBtn)
        return;
    const std::shared_ptr<GameStateSource> game = m_game;
    const bool blocked = game->curGamePackageVersion().isEmpty() || game->veldmarkPath().isEmpty()
        || game->uinstalling() || game->gameRunning() || game->updating();
    clearCacheBtn->setEnabled(!blocked);
}

void GameSettingDialog::reportBaseInfoExplore()
{
    // The facts are read now and kept by value, so a report that waits for the size still
    // describes the game as it was when the panel was shown. The lambda's own shared pointer keeps
    // the game state alive until then.
    const std::shared_ptr<GameStateSource> game = m_game;
    const QString version = game->curGamePackageVersion();
    const QString latest = game->latestGamePackageVersion();
    const QString installed = game->gameInstallTime();
    const QString played = game->gameStartTime();
    // Starts a count only if none was started before. While one is running, m_sizeCount is above 0
    // and the text is still unset, so the report joins the waiting list and the folder is not
    // walked a second time.
    if (!m_sizeText && m_sizeCount == 0)
        startSizeCount(game->veldmarkPath());
    whenSizeKnown([game, version, latest, installed, played](const QString &size) {
        game->updateGameSize(size);
        reportBasicInfoPanel(QStringLiteral("explore"), version, latest, size, installed, played);
    });
}

void GameSettingDialog::setFolderSizeCounter(FolderSizeCounter counter)
{
    folderSizeCounter() = std::move(counter);
}

void GameSettingDialog::startSizeCount(const QString &path)
{
    // Each start takes the next number and drops the known size, so requests from here on wait for
    // the new result. After two quick refreshes the numbers are 1 and 2; when count 1 arrives it
    // differs from m_sizeCount and is dropped, and the waiting callbacks stay queued for count 2.
    const int count = ++m_sizeCount;
    m_sizeText.reset();
    if (sizeLabel)
        sizeLabel->SetText(QStringLiteral("size:%1"), {QString()});
    // With no folder bound there is nothing to walk, so zero bytes are delivered within this call
    // and no worker is started.
    if (path.isEmpty()) {
        sizeCounted(count, 0);
        return;
    }
    // Copied here so that the worker holds its own counter, and a later setFolderSizeCounter
    // affects only counts started after it.
    FolderSizeCounter counter = folderSizeCounter();
    if (!counter)
        counter = &GameSettingDialog::directorySize;
    // The continuation runs on the GUI thread and only while the dialog lives: a dialog closed
    // before the count ends never sees its result.
    QtConcurrent::run([counter, path] { return counter(path); }).then(this, [this, count](qint64 bytes) {
        sizeCounted(count, bytes);
    });
}

void GameSettingDialog::sizeCounted(int count, qint64 bytes)
{
    // A later refresh started its own count; this one is stale.
    if (count != m_sizeCount)
        return;
    const QString size = NxSDKTools::formatByteSize(bytes);
    m_sizeText = size;
    if (sizeLabel)
        sizeLabel->SetText(QStringLiteral("size:%1"), {size});
    // The queue is emptied before the loop, so each callback runs once, and one that queues
    // another adds it to the member and not to the list being walked.
    const QList<std::function<void(const QString &)>> waiting = std::exchange(m_waitingForSize, {});
    for (const auto &use : waiting)
        use(size);
}

void GameSettingDialog::whenSizeKnown(std::function<void(const QString &size)> use)
{
    // The callback may run inside this call or much later, so it must not hold references to its
    // caller's locals.
    if (m_sizeText)
        use(*m_sizeText);
    else
        m_waitingForSize.append(std::move(use));
}

// Touches no member or widget, which lets startSizeCount run it on a worker thread. Files of 10
// and 20 bytes in the folder and one of 30 in a subfolder give 60; the space they take on the disk
// does not enter into it.
qint64 GameSettingDialog::directorySize(const QString &path)
{
    if (path.isEmpty())
        return 0;
    qint64 total = 0;
    QDirIterator files(path, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        total += files.fileInfo().size();
    }
    return total;
}

void GameSettingDialog::openGameFolder()
{
    reportSettingsEvent(kBasePanel, QStringLiteral("click_contents"));
    const QString path = m_game->veldmarkPath();
    // The folder can vanish after the last refresh enabled the button, so it is looked up again at
    // the click.
    if (!path.isEmpty() && QDir(path).exists()) {
        openLocalFolder(path);
        return;
    }
    qWarning() << "open game dir fail, game path not exist";
    ToastWidget::instance()->showTip(QStringLiteral("open game dir fail, game path not exist"), ToastWidget::Error, 3000);
}

void GameSettingDialog::onCloseButtonClicked()
{
    // InitUi connects this handler before it can stop on a null content frame, so the stack may be
    // null here; nothing is reported then.
    if (!rightStackedWidget)
        return;
    // Only reports which panel was open; the closing itself is left to the window, as the
    // constructor set it up.
    const QString panel = rightStackedWidget->currentIndex() == 0 ? kBasePanel : kSeniorPanel;
    reportSettingsEvent(panel, QStringLiteral("click_x"));
}
