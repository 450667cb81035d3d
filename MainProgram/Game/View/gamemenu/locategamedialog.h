#pragma once

#include "KiteWindow.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStandardItem>
#include <QString>

#include <functional>
#include <memory>

class FileSearcher;
class GameEventSink;
class GameStateSource;
class QHBoxLayout;
class QStandardItemModel;
class QVBoxLayout;

namespace kite_components {
class GameLocateListItemDelegate;
class KiteFrame;
class KiteIconTextButton;
class KiteLabel;
class KiteListView;
class KiteStackedWidget;
class KiteTextBrowser;

// A list row that guarded pointers can hold.
class KiteStandardItem : public QObject, public QStandardItem
{
    Q_OBJECT

public:
    KiteStandardItem() = default;
};
} // namespace kite_components

// What the locate dialog asks of its surroundings. Left empty, the folder comes from the
// system's folder dialog and the search is a FileSearcher.
struct LocateGameDialogServices
{
    // The game's state the dialog reads, and the door to the state machine it tells of the
    // search's start, link or cancellation; the maker gives them.
    std::shared_ptr<GameStateSource> gameState;
    std::shared_ptr<GameEventSink> gameEvents;
    // (parent, caption) -> the chosen folder; empty when the player cancelled.
    std::function<QString(QWidget *, const QString &)> chooseFolder;
    // A searcher owned by parent.
    std::function<FileSearcher *(QObject *parent)> makeSearcher;
};

// Binds a game installation that already exists on the computer: the player searches every
// drive or one folder for the game client, picks one of the installations that fit the current
// environment (the recommended version first) and links it; the update state machine hears of
// the start, the link or the cancellation. Modal and frameless; it deletes itself when closed.
class LocateGameDialog : public kite_components::KiteWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocateGameDialog)

public:
    // source is only reported: where the dialog was opened from.
    LocateGameDialog(const QString &objectName, QWidget *parent, const QString &source,
                     LocateGameDialogServices services = {});
    ~LocateGameDialog() override;

    // The compact JSON of the last result list, as reported.
    QString resultListJson() const { return m_resultListJson; }
    QString selectedPath() const { return m_selectedPath; }

signals:
    void sButtonYesClicked();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void onTabIndexChanged(int index);
    void onManuallySelect();
    void onAutoFinding();
    void onReleatedGame();
    void handleMatchFound(const QString &filePath);
    void handleSearchCompleted(quint64 fileCount, quint64 durationMs);

private:
    void InitUi();
    void buildIntroPage();
    void buildFindingPage();
    void buildResultPage();
    void buildResultList(QVBoxLayout *page);
    void buildDuplicateHint(QVBoxLayout *page);
    bool isGamePathValid(const QString &path);
    void updateDefaultButtonsLayout();
    void showResults(const QStringList &validPaths);
    void selectRow(const QModelIndex &index);
    void showPathTooltip(const QModelIndex &index, const QRect &pathRect, const QRect &backgroundRect);
    void useRoundedBottom();

    LocateGameDialogServices m_services;
    std::shared_ptr<GameStateSource> m_state;
    kite_components::KiteStackedWidget *m_stackedWidget = nullptr;
    kite_components::KiteFrame *m_findingWidget = nullptr;
    kite_components::KiteFrame *m_resultWidget = nullptr;
    kite_components::KiteListView *m_listview = nullptr;
    QPointer<QStandardItemModel> m_model;
    kite_components::GameLocateListItemDelegate *m_delegate = nullptr;
    kite_components::KiteLabel *m_duplicateVersionTipLabel = nullptr;
    kite_components::KiteFrame *m_dupTipRow = nullptr;
    kite_components::KiteIconTextButton *m_releatedGameBtn = nullptr;
    FileSearcher *m_searcher = nullptr;
    QList<QString> m_foundPaths;
    QString m_selectedPath;
    QPointer<kite_components::KiteFrame> m_buttonsContainer;
    QPointer<kite_components::KiteFrame> m_defaultButtonsContainer;
    QPointer<kite_components::KiteIconTextButton> m_defaultYesButton;
    QPointer<kite_components::KiteIconTextButton> m_defaultNoButton;
    QPointer<QVBoxLayout> m_contentLayout;
    QPointer<QHBoxLayout> m_defaultButtonsLayout;
    QPointer<kite_components::KiteTextBrowser> m_introBrowser;
    bool m_associated = false;
    QString m_resultListJson;
};
