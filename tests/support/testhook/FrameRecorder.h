#pragma once

#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QWidget>

// Stamps, for each top-level window, the monotonic time of its first frame shown at full
// opacity: the first paint of the window (or a widget in it) while its opacity is 1 queues a
// zero timer, which runs once the painted frame has been flushed to the screen.
class FrameRecorder : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // [{"class", "name", "title", "ns"}], "ns" being CLOCK_MONOTONIC in nanoseconds.
    QJsonArray frames() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void stamp(QPointer<QWidget> window);

    QList<QWidget *> m_seen;
    QJsonArray m_frames;
};
