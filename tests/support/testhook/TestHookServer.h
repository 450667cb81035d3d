#pragma once

#include <QLocalServer>

class FrameRecorder;
class GapProbe;

// The hook's socket in a driven program: one JSON command a line in, one JSON answer a line
// out. It only reads the program's widgets; it never sends them an event or changes them. The
// gap probe ("gap reset", "gap") times the GUI thread's event loop without touching a widget.
// Connections from another user are closed before anything is read.
class TestHookServer : public QLocalServer
{
    Q_OBJECT

public:
    TestHookServer(const FrameRecorder &frames, QObject *parent = nullptr);

    // Listens at "<folder>/<program>.<pid>", for this user only.
    bool listenIn(const QString &folder);

protected:
    void incomingConnection(quintptr socketDescriptor) override;

private:
    void serve();
    QByteArray answer(const QByteArray &command);

    const FrameRecorder &m_frames;
    GapProbe *m_gaps;
};
