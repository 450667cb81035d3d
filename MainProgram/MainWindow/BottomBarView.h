#pragma once

#include "KiteFrame.h"

#include <QSize>
#include <QString>

// What the main window gives its bottom bar: the logo, the game's icon and its name.
class BottomBarView : public kite_components::KiteFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BottomBarView)

public:
    explicit BottomBarView(QWidget *parent = nullptr) : KiteFrame(parent) {}
    ~BottomBarView() override = default;

    virtual void setLogoSize(const QSize &size) = 0;
    virtual void setLogoPath(const QString &path) = 0;
    virtual void setGameIcon(const QString &path) = 0;
    virtual void setGameName(const QString &name) = 0;
};
