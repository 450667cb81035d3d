#pragma once

#include "KiteFrame.h"

#include <QString>

// What the home page uses of its column of social-media buttons.
class SocialBarView : public kite_components::KiteFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SocialBarView)

public:
    explicit SocialBarView(QWidget *parent = nullptr) : KiteFrame(parent) {}
    ~SocialBarView() override = default;

    // Whether the buttons end with the customer-service button; nothing else changes.
    virtual void setCustomServiceEnabled(bool enabled) = 0;
    // Rebuilds the buttons from the social-media entries to show for the language (the content
    // template's, or the built-in ones when it has none), then adds the customer-service button
    // when enabled.
    virtual void setItemsForLanguage(const QString &lang) = 0;
};
