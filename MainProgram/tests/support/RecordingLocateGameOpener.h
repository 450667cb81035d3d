#pragma once

#include "Game/View/selectpath/locategameopener.h"

#include <QList>
#include <QPointer>
#include <QWidget>

// Stands in for the locate-game dialog: records every opening and keeps its confirmation, which
// the test runs with confirm() as if the player had confirmed a located game.
class RecordingLocateGameOpener : public LocateGameOpener
{
public:
    struct Opening
    {
        QString name;
        QPointer<QWidget> parent;
        QString source;
        std::function<void()> onConfirmed;
    };

    void openLocateGame(const QString &name, QWidget *parent, const QString &source,
                        std::function<void()> onConfirmed) override;

    QList<Opening> openings() const { return m_openings; }
    // Runs the last opening's confirmation; false when nothing was opened.
    bool confirm();

private:
    QList<Opening> m_openings;
};
