#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>

class QWidget;

// Tells whether a shown window is wholly covered by other windows, from the X server's
// visibility notices (asked for on the window once it has its native window). Where no such
// notice comes (another platform, a compositing manager, which keeps every window unobscured
// for itself) the window never counts as covered.
class WindowObscuredWatch : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowObscuredWatch)

public:
    explicit WindowObscuredWatch(QWidget *window, QObject *parent = nullptr);
    ~WindowObscuredWatch() override;

    bool obscured() const { return isObscured; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    void obscuredChanged(bool obscured);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void askForNotices();

    QPointer<QWidget> window;
    quintptr nativeWindow = 0;
    bool isObscured = false;
};
