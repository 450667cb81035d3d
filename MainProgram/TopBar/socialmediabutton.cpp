/*
 * Turns hovering over and clicking one icon into calls on a replaceable behaviour object. The
 * constructor connects both signals, while the popup and the behaviour arrive later through their
 * setters, so the handlers check for each before using it. The entry is copied, so the button does
 * not depend on the list it came from.
 */
#include "TopBar/socialmediabutton.h"

#include "TopBar/socialbehavior.h"

using kite_components::BorderRadiusParams;
using kite_components::IconParams;
using kite_components::KiteButton;

SocialMediaButton::SocialMediaButton(const ResolvedSocialItem &item, QWidget *parent)
    : KiteIconButton(parent)
    , m_item(item)
{
    setObjectName(m_item.item.name);
    SetBackgroundColorParams(QStringLiteral("transparent"));
    const QString hoverPlate = QStringLiteral("#80171717");
    SetBackgroundColorParams({{KiteButton::Hover, Qt::Unchecked}}, hoverPlate);
    SetBackgroundColorParams({{KiteButton::Pressed, Qt::Unchecked}}, hoverPlate);
    SetBorderRadius(BorderRadiusParams{6, 6, 6, 6});
    SetLayoutMargins(QMargins(0, 0, 0, 0));
    setIconSize(QSize(36, 36));
    setAttribute(Qt::WA_MouseTracking);
    setMouseTracking(true);
    SetHoverSpecialJudge(true);
    connect(this, &KiteButton::hoverEnter, this, &SocialMediaButton::onHoverEnter);
    connect(this, &QPushButton::clicked, this, &SocialMediaButton::onClicked);
}

SocialMediaButton::~SocialMediaButton() = default;

void SocialMediaButton::setIconSize(const QSize &size)
{
    IconParams icon;
    icon.icon_path_ = m_item.iconPath;
    icon.size_ = size;
    SetIconParams(icon);
    SetBaseIconSize(size);
    // The button is fixed to the icon's own size and has no margins, so a new icon size also
    // resizes the button in the bar.
    setFixedSize(size);
}

void SocialMediaButton::setPopup(QWidget *popup)
{
    m_popup = popup;
    if (popup)
        AddRelativeWidget(popup);
}

void SocialMediaButton::setBehavior(std::shared_ptr<ISocialBehavior> behavior)
{
    // With a null behaviour, hovering does nothing and a click only hides a showing popup.
    m_behavior = std::move(behavior);
}

void SocialMediaButton::onHoverEnter()
{
    if (m_behavior && m_popup)
        m_behavior->preparePopup(m_popup, this);
}

void SocialMediaButton::onClicked()
{
    if (m_popup && m_popup->isVisible())
        m_popup->hide();
    if (m_behavior)
        m_behavior->onClicked();
}
