#pragma once

#include "Content/socialbarview.h"

// The social-media bar until the real one is built: an empty, transparent column.
class PlaceholderSocialBar : public SocialBarView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlaceholderSocialBar)

public:
    explicit PlaceholderSocialBar(QWidget *parent = nullptr);
    ~PlaceholderSocialBar() override;

    void setCustomServiceEnabled(bool enabled) override;
    void setItemsForLanguage(const QString &lang) override;
};
