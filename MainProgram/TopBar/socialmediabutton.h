#pragma once

#include "TopBar/socialmediaprovider.h"

#include "KiteIconButton.h"

#include <QPointer>

#include <memory>

class ISocialBehavior;

// One square icon button of the social-media bar, named after its entry. Entering it lets its
// behaviour prepare the bar's popup; a click closes a showing popup first, then runs the
// behaviour. The button never owns the popup.
class SocialMediaButton : public kite_components::KiteIconButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SocialMediaButton)

public:
    SocialMediaButton(const ResolvedSocialItem &item, QWidget *parent);
    ~SocialMediaButton() override;

    void setIconSize(const QSize &size);
    void setPopup(QWidget *popup);
    void setBehavior(std::shared_ptr<ISocialBehavior> behavior);

    const ResolvedSocialItem &item() const { return m_item; }

private:
    void onHoverEnter();
    void onClicked();

    ResolvedSocialItem m_item;
    std::shared_ptr<ISocialBehavior> m_behavior;
    QPointer<QWidget> m_popup;
};
