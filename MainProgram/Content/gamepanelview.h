#pragma once

#include "KiteFrame.h"

#include <QProcess>

// What the home page uses of its game panel, the frame that installs, updates and starts the
// game: whether it downloads, its texts again, and the game's start and end, which the page
// passes on as its own.
class GamePanelView : public kite_components::KiteFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GamePanelView)

public:
    explicit GamePanelView(QWidget *parent = nullptr) : KiteFrame(parent) {}
    ~GamePanelView() override = default;

    // Whether the panel's status button is in a downloading state.
    virtual bool isDownLoading() const = 0;
    // Re-applies the translated texts and refreshes the download information.
    virtual void retranslateUi() = 0;

signals:
    void gameExit(int exitCode, QProcess::ExitStatus exitStatus);
    void gameStarted();
};
