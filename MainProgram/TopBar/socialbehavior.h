#pragma once

#include "TopBar/customerservicesite.h"
#include "TopBar/socialmediaprovider.h"

#include <QMap>
#include <QString>

#include <functional>

class CustomerServiceExtReporter;
class QWidget;

// How a button of the social-media bar prepares the bar's shared popup when the pointer enters
// it, and what its click does.
class ISocialBehavior
{
public:
    virtual ~ISocialBehavior() = default;
    // popup is the bar's TopBarPopupWidget, anchor the hovered button.
    virtual void preparePopup(QWidget *popup, QWidget *anchor) = 0;
    virtual void onClicked() = 0;
};

// A channel of the content template: its popup shows the QR image and the jump button, a
// click opens its page (the jump link, else the share address). Pages open only as web links.
class DefaultSocialBehavior : public ISocialBehavior
{
public:
    explicit DefaultSocialBehavior(ResolvedSocialItem item);

    void preparePopup(QWidget *popup, QWidget *anchor) override;
    void onClicked() override;

private:
    // The jump link, else the share address.
    QString pageUrl() const;
    void trackClick() const;

    ResolvedSocialItem m_item;
};

// What the help page's parameters take from outside the machine's facts: the clock in seconds
// and the UUID maker (the system's when empty), and the reporter of the device description
// (the process-wide one when null).
struct CustomerServicePageInputs
{
    std::function<qint64()> nowSeconds;
    std::function<QString()> newUuid;
    CustomerServiceExtReporter *reporter = nullptr;
};

// The customer-service button: its popup offers "Customer Support"; a click reports the device
// description and opens the site's help page with a signed query.
class CustomServiceBehavior : public ISocialBehavior
{
public:
    explicit CustomServiceBehavior(CustomerServicePageInputs inputs = {});

    void preparePopup(QWidget *popup, QWidget *anchor) override;
    void onClicked() override;

private:
    CustomerServicePageInputs m_inputs;
};

// The customer-service entry of the bar: "service" with its icon, kind 2.
ResolvedSocialItem makeCustomerServiceItem();

// The help page's parameters, in key order: the application, the launcher run, the player's
// game account and role, this machine and the given time and UUID; "lt" only with a channel
// name.
QMap<QString, QString> customerServiceFaqParameters(qint64 nowSeconds, const QString &uuid);
