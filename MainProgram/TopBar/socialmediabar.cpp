/*
 * Fills a vertical column with icon buttons, one for each resolved entry, and gives them all the
 * same popup. A language change goes through setItemsForLanguage, which asks the resolver and
 * passes the entries to setItems; that empties the column and adds each entry with its behaviour
 * through addItem. The buttons are held as guarded pointers, because one may be destroyed while
 * the list still names it.
 */
#include "TopBar/socialmediabar.h"

#include "CommonWidget/nxsdktopbar_popuptipwidget.h"
#include "Content/contentresources.h"
#include "TopBar/topbarimages.h"
#include "TopBar/socialbehavior.h"
#include "TopBar/socialmediabutton.h"

#include <QVBoxLayout>

// Calling an empty std::function throws, so a missing resolver becomes one that returns no entries
// and setItemsForLanguage can call it unchecked.
SocialMediaBar::SocialMediaBar(QWidget *parent, Resolver resolver)
    : SocialBarView(parent)
    , m_resolver(resolver ? std::move(resolver) : Resolver([](const QString &) { return QList<ResolvedSocialItem>(); }))
{
    // The buttons show the built-in template's icons and the customer-service icon.
    ContentResources::ensureRegistered();
    TopBarImages::ensureRegistered();
    SetBackgroundColorParams(QStringLiteral("transparent"));
    SetBorderRadius(kite_components::BorderRadiusParams{12, 12, 12, 12});
    setMinimumWidth(36);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(16);
    m_popup = new TopBarPopupWidget(this);
    m_popup->setArrowVisible(false);
    m_popup->setAnchorSpacing(4);
    m_popup->setPlacement(TopBarPopupWidget::LeftOf);
}

SocialMediaBar::~SocialMediaBar() = default;

TopBarPopupWidget *SocialMediaBar::popup() const
{
    return m_popup;
}

void SocialMediaBar::setCustomServiceEnabled(bool enabled)
{
    // Only stored: a column already built keeps its buttons until the next setItems reads the
    // flag.
    m_customServiceEnabled = enabled;
}

void SocialMediaBar::setItemsForLanguage(const QString &lang)
{
    setItems(m_resolver(lang));
}

void SocialMediaBar::setItems(const QList<ResolvedSocialItem> &items)
{
    clear();
    for (const ResolvedSocialItem &item : items)
        addItem(item, std::make_shared<DefaultSocialBehavior>(item));
    if (m_customServiceEnabled)
        addItem(makeCustomerServiceItem(), std::make_shared<CustomServiceBehavior>());
}

SocialMediaButton *SocialMediaBar::addItem(const ResolvedSocialItem &item, std::shared_ptr<ISocialBehavior> behavior)
{
    auto *button = new SocialMediaButton(item, this);
    button->setIconSize(m_iconSize);
    button->setBehavior(behavior ? std::move(behavior) : std::make_shared<DefaultSocialBehavior>(item));
    button->setPopup(m_popup);
    m_layout->addWidget(button, 0, Qt::AlignHCenter);
    m_buttons.append(button);
    return button;
}

void SocialMediaBar::addButton(SocialMediaButton *button)
{
    if (!button)
        return;
    // The bar becomes the parent and so the owner; the button keeps the behaviour it came with,
    // unlike one made by addItem.
    button->setParent(this);
    button->setIconSize(m_iconSize);
    button->setPopup(m_popup);
    m_layout->addWidget(button, 0, Qt::AlignHCenter);
    m_buttons.append(button);
}

void SocialMediaBar::clear()
{
    for (const QPointer<SocialMediaButton> &button : std::as_const(m_buttons)) {
        if (!button)
            continue;
        m_layout->removeWidget(button);
        button->hide();
        // Deferred deletion lets a button whose own signal led here finish its handler; hiding it
        // first keeps it off the screen until then.
        button->deleteLater();
    }
    m_buttons.clear();
}

void SocialMediaBar::setIconSize(const QSize &size)
{
    m_iconSize = size;
    for (const QPointer<SocialMediaButton> &button : std::as_const(m_buttons)) {
        if (button)
            button->setIconSize(size);
    }
}

void SocialMediaBar::setPopupPlacement(int placement)
{
    if (m_popup)
        m_popup->setPlacement(placement);
}
