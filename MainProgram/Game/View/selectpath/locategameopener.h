#pragma once

#include <QString>

#include <functional>

class QWidget;

// Opens the locate-game dialog: named name, over parent, opened from source; onConfirmed runs
// when the player confirms a located game there.
class LocateGameOpener
{
public:
    virtual ~LocateGameOpener() = default;
    virtual void openLocateGame(const QString &name, QWidget *parent, const QString &source,
                                std::function<void()> onConfirmed) = 0;
};

// The "locate game" action behind the login gate: the pre-check, then the login flow, then the
// event report and the locate dialog. reenable runs whenever the action ends without the dialog
// having been asked for, and after it has been opened.
struct LocateGameRequest
{
    QWidget *parent = nullptr;
    QString action;
    QString dialogName;
    QString source;
    std::function<void()> onConfirmed;
    std::function<void()> reenable;
};
void runLocateGameFlow(LocateGameOpener *opener, const LocateGameRequest &request);
