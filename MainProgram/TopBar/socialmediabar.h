#pragma once

#include "Content/socialbarview.h"
#include "TopBar/socialmediaprovider.h"

#include <QList>
#include <QPointer>
#include <QSize>

#include <functional>
#include <memory>

class ISocialBehavior;
class QVBoxLayout;
class SocialMediaButton;
class TopBarPopupWidget;

// The home page's column of social-media buttons, optionally ended by the customer-service
// button. All buttons share one popup, which opens to their left; each hover rewires it, so
// only the last hovered button answers its jump button.
class SocialMediaBar : public SocialBarView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SocialMediaBar)

public:
    using Resolver = std::function<QList<ResolvedSocialItem>(const QString &lang)>;

    // The entries come from the resolver (none when empty).
    explicit SocialMediaBar(QWidget *parent = nullptr, Resolver resolver = {});
    ~SocialMediaBar() override;

    void setCustomServiceEnabled(bool enabled) override;
    void setItemsForLanguage(const QString &lang) override;

    // Replaces all buttons; the customer-service button comes last when enabled.
    void setItems(const QList<ResolvedSocialItem> &items);
    // Without a behaviour the button gets the entry's default one.
    SocialMediaButton *addItem(const ResolvedSocialItem &item, std::shared_ptr<ISocialBehavior> behavior = {});
    void addButton(SocialMediaButton *button);
    // The buttons leave the layout at once and are deleted when control returns to the event
    // loop; the popup stays.
    void clear();
    void setIconSize(const QSize &size);
    void setPopupPlacement(int placement);
    int count() const { return int(m_buttons.size()); }

    // The popup all buttons share.
    TopBarPopupWidget *popup() const;

private:
    Resolver m_resolver;
    QVBoxLayout *m_layout = nullptr;
    QPointer<TopBarPopupWidget> m_popup;
    QSize m_iconSize{36, 36};
    bool m_customServiceEnabled = false;
    QList<QPointer<SocialMediaButton>> m_buttons;
};
