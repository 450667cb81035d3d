#pragma once

#include "BottomBarView.h"

// The bottom bar until the real one is built: an empty frame over the blurred band that draws
// nothing of what it is given.
class PlaceholderBottomBar : public BottomBarView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlaceholderBottomBar)

public:
    explicit PlaceholderBottomBar(QWidget *parent = nullptr);
    ~PlaceholderBottomBar() override;

    void setLogoSize(const QSize &size) override;
    void setLogoPath(const QString &path) override;
    void setGameIcon(const QString &path) override;
    void setGameName(const QString &name) override;
};
