/*
 * Drives the locate dialog from the start of a search to the linked installation. A search over
 * every drive or over one folder reports its hits to handleMatchFound, which gathers them in
 * m_foundPaths; handleSearchCompleted then drops copies in a trash, builds the candidates and
 * fills the list, or shows a hint when none is left. The stack shows page 0 for the introduction,
 * 1 while searching and 2 for the results. m_selectedPath has to follow the selected row, because
 * onReleatedGame links that path without asking the list again.
 */
#include "Game/View/gamemenu/locategamedialog.h"

#include "Common/filesearcher.h"
#include "Common/gamelocateutils.h"
#include "Game/View/gamemenu/gamelocatelistitemdelegate.h"
#include "Game/View/gamemenu/gamemenustyle.h"
#include "GameEventSink.h"
#include "GameStateSource.h"
#include "NxSDKTools/NxSDKTools.h"
#include "Report/SettingsEventReports.h"
#include "platform/ProgramNames.h"
#include "veldmaklauncher.h"

#include "KiteArrowTip.h"
#include "KiteIconTextButton.h"
#include "KiteListView.h"
#include "KiteSmallInformationDialog.h"
#include "KiteStackedWidget.h"
#include "ToastWidget.h"
#include "translation/TranslationManager.h"

#include <QDate>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardItemModel>

using kite_components::BorderRadiusParams;
using kite_components::GameLocateListItemDelegate;
using kite_components::KiteArrowTip;
using kite_components::KiteSmallInformationDialog;
using kite_components::KiteStandardItem;
using kite_components::ToastWidget;

namespace {

// candidateItem stores the same path under both roles. selectRow reads the first one to learn what
// to link; showPathTooltip reads the second and falls back to the first when it is empty.
constexpr int kSelectPathRole = Qt::UserRole + 710;
constexpr int kTooltipPathRole = Qt::UserRole + 711;

// The client's name as searched for on this system.
QString gameClientName()
{
    return QString::fromLatin1(programs::kGameClient);
}

QString globalText(const QString &key)
{
    return TranslationManager::instance()->translate(key, QStringLiteral("Global"));
}

// Gives the version exactly one leading v: " 1.2.0 " becomes "v1.2.0", while "V1.2.0" keeps its
// capital letter and is only trimmed. An empty version yields a bare "v".
QString versionTag(const QString &version)
{
    const QString trimmed = version.trimmed();
    if (trimmed.startsWith(QLatin1Char('v')) || trimmed.startsWith(QLatin1Char('V')))
        return trimmed;
    return QStringLiteral("v") + trimmed;
}

// Makes one list row, which the caller hands to the model; appendRow takes ownership of it. The
// path is stored with native separators because the player sees it and selectRow copies it
// unchanged into m_selectedPath.
KiteStandardItem *candidateItem(const GameLocateCandidate &candidate)
{
    auto *item = new KiteStandardItem;
    const QString path = QDir::toNativeSeparators(candidate.exePath);
    // The translated text is stored in the row, so the string stays as it was when the row was
    // made, even if the language changes later.
    item->setData(globalText(QStringLiteral("Veldmark")), GameLocateListItemDelegate::TitleRole);
    item->setData(versionTag(candidate.gameVersion), GameLocateListItemDelegate::TagRole);
    item->setData(path, GameLocateListItemDelegate::PathRole);
    item->setData(path, kSelectPathRole);
    item->setData(path, kTooltipPathRole);
    // The badge role is set in either case; an empty string marks a row that is not recommended.
    item->setData(candidate.isRecommended ? globalText(QStringLiteral("Recommended")) : QString(),
                  GameLocateListItemDelegate::BadgeRole);
    item->setData(QImage(QStringLiteral(":/images/imgs/topbar/AppIco.png")), GameLocateListItemDelegate::IconLeftRole);
    return item;
}

// Keeps the candidates' order and writes exePath as it came, not in the native form the rows show.
// QJsonObject sorts its keys, so each entry reads if_good, path, version, whatever the order here.
QString candidatesJson(const QList<GameLocateCandidate> &candidates)
{
    QJsonArray list;
    for (const GameLocateCandidate &candidate : candidates)
        list.append(QJsonObject{{QStringLiteral("version"), candidate.gameVersion},
                                {QStringLiteral("path"), candidate.exePath},
                                {QStringLiteral("if_good"), candidate.isRecommended}});
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

// The hint after a search that found nothing usable: back to the introduction, or closed.
void showNotFoundDialog(LocateGameDialog *dialog, const std::function<void()> &backToIntro)
{
    reportSettingsEvent(QStringLiteral("location_notfound"), QStringLiteral("explore"));
    auto *hint = new KiteSmallInformationDialog(QStringLiteral("notFoundexedlg"), dialog);
    hint->SetParentWindowMaskAutoShowOrHide(true, false);
    hint->setAttribute(Qt::WA_DeleteOnClose);
    hint->SetTitleText(QStringLiteral("Tip"));
    hint->SetInformationText(
        QStringLiteral("No game resources matching your current environment were found. Please try again."));
    hint->SetButtonYesText(QStringLiteral("Ok"));
    if (auto no = hint->GetDefaultButtonNo())
        no->setVisible(false);
    hint->SetCloseWhenCloseButtonClicked(true);
    hint->ShowToCenter(NxSDKTools::findLauncherWindow(dialog), 0);
    // backToIntro is captured by copy, since the parameter is a reference that may not outlive
    // this function while the click comes later. With dialog as the context object, the connection
    // ends if the dialog is destroyed first.
    QObject::connect(hint, &KiteSmallInformationDialog::sButtonYesClicked, dialog, [hint, backToIntro] {
        hint->close();
        backToIntro();
        reportSettingsEvent(QStringLiteral("location_notfound"), QStringLiteral("click_ok"));
    });
    // The close button gives up the whole attempt and closes the locate dialog too, whereas Ok
    // closes only the hint and leads back to the introduction.
    QObject::connect(hint, &KiteSmallInformationDialog::sCloseButtonClicked, dialog, [hint, dialog] {
        hint->close();
        dialog->close();
        reportSettingsEvent(QStringLiteral("location_notfound"), QStringLiteral("click_x"));
    });
}

} // namespace

void LocateGameDialog::onAutoFinding()
{
    reportSettingsEvent(QStringLiteral("location_panel"), QStringLiteral("click_contents_auto"));
    if (m_stackedWidget) {
        applyDialogWindowStyle(this);
        m_stackedWidget->setCurrentIndex(1);
    }
    reportSettingsEvent(QStringLiteral("location_find"), QStringLiteral("find_start"));
    // No folder is passed, so the search is not limited to one as it is in onManuallySelect.
    m_searcher->startSearch(gameClientName());
}

void LocateGameDialog::onManuallySelect()
{
    reportSettingsEvent(QStringLiteral("location_panel"), QStringLiteral("click_contents_hand"));
    m_releatedGameBtn->setEnabled(false);
    // handleMatchFound only appends, so hits left from before must go before the new search
    // starts, or they would be listed as results of the chosen folder.
    m_foundPaths.clear();
    const QString folder = m_services.chooseFolder(this, globalText(QStringLiteral("select dir")));
    // An empty string means that the player cancelled the folder dialog: no search starts and the
    // current page stays.
    if (folder.isEmpty()) {
        qWarning().noquote() << "[LocateGameDialog] onManuallySelect file path is empty";
        return;
    }
    reportSettingsEvent(QStringLiteral("location_find"), QStringLiteral("find_start"));
    m_searcher->startSearch(gameClientName(), folder);
    if (m_stackedWidget) {
        applyDialogWindowStyle(this);
        m_stackedWidget->setCurrentIndex(1);
    }
}

void LocateGameDialog::handleMatchFound(const QString &filePath)
{
    m_foundPaths.append(filePath);
}

// A copy in a recycle bin (a Windows volume mounted here) or in a desktop trash is no
// installation to bind.
bool LocateGameDialog::isGamePathValid(const QString &path)
{
    // Lower-casing the path lets one spelling of each marker match any case:
    // "/mnt/d/$RECYCLE.BIN/x/client" contains "/$recycle.bin/".
    const QString lower = QDir::fromNativeSeparators(path).toLower();
    // The slashes around a marker make it match a whole folder name, so a folder called
    // "recycler-old" is not rejected. The last marker has no closing slash because a user id
    // follows it, as in "/.Trash-1000/".
    static const QStringList markers{QStringLiteral("/$recycle.bin/"), QStringLiteral("/recycler/"),
                                     QStringLiteral("/.local/share/trash/"), QStringLiteral("/.trash/"),
                                     QStringLiteral("/.trash-")};
    for (const QString &marker : markers) {
        if (lower.contains(marker)) {
            qWarning().noquote() << "[LocateGameDialog]" << "$recycle.bin" << path;
            return false;
        }
    }
    return true;
}

// Turns the collected hits into the result page or into the hint. There are two ways to the hint:
// the search had no hits, or no hit survived the trash check and the candidate building.
void LocateGameDialog::handleSearchCompleted(quint64 fileCount, quint64 durationMs)
{
    qInfo().noquote() << "[LocateGameDialog]" << "fileCount:" << QString::number(fileCount);
    // The milliseconds are logged as seconds with up to six significant digits: 12345 gives
    // "12.345" and 1234567 gives "1234.57".
    qInfo().noquote() << "[LocateGameDialog]" << "totalTime:" << QString::number(durationMs / 1000.0, 'g', 6);
    const auto notFound = [this] {
        reportSettingsEventResult(QStringLiteral("location_find"), QStringLiteral("find_end"), QStringLiteral("fail"));
        m_dupTipRow->hide();
        // The inner function runs only when the player confirms the hint, so the dialog stays on
        // its current page until then.
        showNotFoundDialog(this, [this] {
            useRoundedBottom();
            SetTitleVisible(true);
            m_stackedWidget->setCurrentIndex(0);
        });
    };
    if (m_foundPaths.isEmpty()) {
        notFound();
        return;
    }
    if (!m_listview) {
        qCritical().noquote() << "[LocateGameDialog]" << "m_listview is nullptr";
        m_dupTipRow->hide();
        return;
    }
    QStringList valid;
    for (const QString &path : std::as_const(m_foundPaths)) {
        if (isGamePathValid(path))
            valid.append(path);
    }
    // The environment is used twice: as a value to match, and through the last argument, which is
    // true only when the environment is not empty.
    const QString env = m_state->expectedGameEnv();
    const QList<GameLocateCandidate> candidates =
        buildGameLocateCandidates(valid, m_state->expectedGameRegion(), env, m_state->expectedGamePlatform(),
                                  m_state->latestGamePackageVersion(), !env.isEmpty());
    // The candidates hold what is needed from here on, so the list is emptied for the next search,
    // whose hits are appended to it.
    m_foundPaths.clear();
    if (candidates.isEmpty()) {
        notFound();
        return;
    }
    SetTitleVisible(true);
    // Rows of an earlier search must go first, because appendRow would add the new ones below them
    // and row 0 would no longer be the first candidate.
    m_model->clear();
    m_dupTipRow->setVisible(hasDuplicateGameVersions(candidates));
    for (const GameLocateCandidate &candidate : candidates)
        m_model->appendRow(candidateItem(candidate));
    // The list is not empty here, as that case returned above. The path is set by hand to agree
    // with row 0, which is selected below through the selection model and not through selectRow.
    m_selectedPath = QDir::toNativeSeparators(candidates.first().exePath);
    m_resultListJson = candidatesJson(candidates);
    reportSettingsEventResultList(QStringLiteral("location_find"), QStringLiteral("find_end"),
                                  QStringLiteral("success"), m_resultListJson);
    if (QItemSelectionModel *selection = m_listview->selectionModel())
        selection->select(m_model->index(0, 0), QItemSelectionModel::ClearAndSelect);
    m_releatedGameBtn->setEnabled(true);
    useRoundedBottom();
    m_stackedWidget->setCurrentIndex(2);
}

// Keeps the highlighted row, m_selectedPath and the link button in step. An invalid index, such as
// one from a click below the last row, changes nothing, so the former choice stands.
void LocateGameDialog::selectRow(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    if (QItemSelectionModel *selection = m_listview->selectionModel())
        selection->select(index, QItemSelectionModel::ClearAndSelect);
    m_selectedPath = index.data(kSelectPathRole).toString();
    m_releatedGameBtn->setEnabled(true);
}

// Places the tip at the path line of a row, in screen coordinates. An invalid rectangle is the
// request to take the tip away, so it must also undo a show that an earlier call asked for.
void LocateGameDialog::showPathTooltip(const QModelIndex &index, const QRect &pathRect, const QRect &backgroundRect)
{
    KiteArrowTip *tip = KiteArrowTip::GetInstance();
    if (!pathRect.isValid() || !backgroundRect.isValid()) {
        tip->CancelShow();
        tip->hide();
        return;
    }
    QWidget *viewport = m_listview ? m_listview->viewport() : nullptr;
    const QPoint origin = viewport ? viewport->mapToGlobal(QPoint(0, 0)) : QPoint();
    // Without a viewport this rectangle stays invalid, which skips the clipping below and leaves
    // the given rectangles unmoved.
    QRect visible = viewport ? viewport->rect() : QRect();
    if (viewport) {
        const QRect item = m_listview->visualRect(index);
        if (index.isValid() && item.isValid())
            visible.setRight(std::min(visible.right(), item.right()));
        if (visible.isValid())
            visible.setRight(visible.right() - 4);
    }
    // Clips the background to the visible part of the row. With a viewport 300 wide and a row
    // reaching its right edge, visible ends at 299 - 4 = 295, so a background from 10 to 409
    // becomes 10 to 295, which is 286 wide.
    QRect background = backgroundRect;
    if (background.isValid() && visible.isValid()) {
        background.setRight(std::min(background.right(), visible.right()));
        background.setLeft(std::max(background.left(), visible.left()));
    }
    // The clipping has to come before this step, since visible is in viewport coordinates and the
    // tip needs global ones.
    background.translate(origin);
    const QRect path = pathRect.translated(origin);
    KiteArrowTip::UiParams params;
    params.text_ = index.data(kTooltipPathRole).toString();
    if (params.text_.isEmpty())
        params.text_ = index.data(kSelectPathRole).toString();
    // The target takes its horizontal extent from the clipped background and its vertical extent
    // from the path line, so the tip sits just below the text but may be as wide as the
    // background.
    params.target_rect_ = QRect(background.left(), path.top(), background.width(), path.height());
    params.max_width_ = background.width();
    params.align_left_rect_ = true;
    params.spacing_ = 2;
    params.direction_ = KiteArrowTip::Bottom;
    tip->Show(params);
}

void LocateGameDialog::onReleatedGame()
{
    reportSettingsEventPath(QStringLiteral("location_result"), QStringLiteral("click_match_game"), m_selectedPath);
    // The state keeps the folder, not the program: "/games/veld/client" is stored as
    // "/games/veld".
    const QString root = QFileInfo(m_selectedPath).absolutePath();
    qInfo().noquote() << "[LocateGame] " + m_selectedPath;
    // The path and the install date are written before the event is sent, so that whatever handles
    // the event already finds the new installation in the state.
    m_state->updateVeldmarkPath(root);
    // A date that is already recorded is kept; today's date only fills an empty one.
    if (m_state->gameInstallTime().isEmpty())
        m_state->updateGameInstallTime(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    m_services.gameEvents->processEvent(UserRelatedGameFinished, QString());
    ToastWidget::instance()->showTip(QStringLiteral("Association successful, can be opened directly"),
                                     ToastWidget::Success, 3000, false);
    // Set before close(), so that code running during the close can tell a linked game from a
    // cancelled dialog.
    m_associated = true;
    close();
    emit sButtonYesClicked();
}
