#pragma once

#include "KiteFrame.h"

#include <QString>

// What the main window uses of its top bar: the recharge entry for a language, the play/pause
// button of the background video, and the bar's minimise, close and play/pause requests.
class TopBarView : public kite_components::KiteFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TopBarView)

public:
    explicit TopBarView(QWidget *parent = nullptr) : KiteFrame(parent) {}
    ~TopBarView() override = default;

    // Shows or hides the recharge entry for the language.
    virtual void updateRechargeEntry(const QString &lang) = 0;
    // Shows, hides and re-labels the play/pause button.
    virtual void updatePlayPauseButton(bool hasVideo, bool playing) = 0;

signals:
    void WindowMiniumEvent();
    // The argument asks for a confirmation before closing; the main window ignores it.
    void WindowCloseEvent(bool bAskClose);
    void PlayPauseClicked();
};
