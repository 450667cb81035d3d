#pragma once

#include <QWidget>

class PlaySession;
class QLabel;

// The game's window on a display: its version, the pipe's state and the three commands.
class PlayWindow : public QWidget
{
public:
    PlayWindow(PlaySession &session, const QString &version);

    void showPipeState();

private:
    PlaySession &m_session;
    QLabel *m_pipe;
};
