#pragma once

#include "MainWindow/BottomBarView.h"

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>

// The strip along the bottom of the main window: a small graphic at its left and, in its
// centre, the logo in a rounded frame with a ring and a short marker on top. Over the logo the
// pointer becomes a pointing hand, decided by a short timer after each move. It watches its
// top-level window from construction, so it must be made with its final parent.
class GameBottomBarWidget : public BottomBarView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GameBottomBarWidget)

public:
    explicit GameBottomBarWidget(QWidget *parent = nullptr);
    ~GameBottomBarWidget() override;

    void setLogoPath(const QString &path) override;
    void setLogoSize(const QSize &size) override;
    // Kept, not drawn.
    void setGameIcon(const QString &path) override;
    void setGameName(const QString &name) override;

    // The logo with its ring: the logo size grown by 8, centred (halves truncated).
    QRect logoArea() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void onHoverTimeout();
    void installHostWindowFilter();
    void followPointer(const QPointF &position);
    void paintLeftGraphic(QPainter &painter);
    void paintLogo(QPainter &painter);

    QString m_logoPath;
    QString m_gameIconPath;
    QString m_gameName;
    QSize m_logoSize{40, 40};
    QPointer<QWidget> m_hostWindow;
    QTimer m_hoverTimer;
};
