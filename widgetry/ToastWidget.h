#pragma once

#include "widgetry_global.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

namespace kite_components {

class KiteLabel;
class KiteLoadingSpinner;

// The one short notice a program shows over its main window: a dark pill with a coloured dot
// (or a spinner) and one translated line, fading in, staying and fading out. It hides at once
// when the host window moves, resizes, hides or shows again.
class WIDGETRY_EXPORT ToastWidget : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToastWidget)

public:
    enum Type { Normal = 0, Success = 1, Error = 2, Warning = 3 };
    Q_ENUM(Type)

    explicit ToastWidget(QWidget *parent = nullptr);

    // The toast of the process, attached to the host window found for widget.
    static ToastWidget *instance(QWidget *widget = nullptr);
    static void beginApplicationShutdown();
    static bool isApplicationShuttingDown();

    void showTip(const QString &text, Type type, int durationMs, bool = false);
    void showTip(const QPoint &centre, const QString &text, Type type, int durationMs);
    bool isShow() const { return m_shown; }

public slots:
    void hideToast();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    static QWidget *findHost(QWidget *widget);
    void attachTo(QWidget *host);
    void applyType(Type type);
    void placeOverHost();
    void startShowing(int durationMs);

    KiteLabel *m_dotLabel = nullptr;
    KiteLoadingSpinner *m_spinner = nullptr;
    KiteLabel *m_textLabel = nullptr;
    QTimer *m_hideTimer = nullptr;
    QGraphicsOpacityEffect *m_opacityEffect = nullptr;
    QPropertyAnimation *m_fadeIn = nullptr;
    QPropertyAnimation *m_fadeOut = nullptr;
    bool m_shown = false;
};

} // namespace kite_components
