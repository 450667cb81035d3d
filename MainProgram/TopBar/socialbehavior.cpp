/*
 * Gives the social bar's buttons their popup content and click action, for channels from the
 * content template and for customer service. Both behaviours fill the one shared popup, tie its
 * jump button to the hovered anchor and then show it; as the popup keeps what the previous button
 * set, each must set every part it relies on. A channel opens a fixed address, while customer
 * service builds its address at the click: it reads the site settings, sends the device report,
 * collects the parameters and signs them.
 */
#include "TopBar/socialbehavior.h"

#include "CommonWidget/externallink.h"
#include "CommonWidget/nxsdktopbar_popuptipwidget.h"
#include "LoginStateSource.h"
#include "NxSDKTools/NxSDKTools.h"
#include "NxSDKTools/NxSDKToolsSystem.h"
#include "Report/HomeEventReports.h"
#include "Setting/NxSDKSetting.h"
#include "TopBar/customerserviceextreporter.h"
#include "commontool/CommonSDKTools.h"
#include "translation/TranslationManager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QUuid>

namespace {

const QString kServiceName = QStringLiteral("service");
const QString kServiceIcon = QStringLiteral(":/images/imgs/topbar/Service.png");

// Whatever the popup was prepared for before, only this anchor answers its jump button now.
void rewireJumpButton(TopBarPopupWidget *popup, QWidget *anchor, std::function<void()> handler)
{
    // The null receiver and slot drop every connection to this signal, whoever made it. Without
    // this, one click would also run the handlers of buttons hovered earlier.
    QObject::disconnect(popup, &TopBarPopupWidget::sJumpBtnClicked, nullptr, nullptr);
    // With an empty handler the jump button does nothing. The anchor is the connection's context,
    // so the connection ends when the anchor is destroyed.
    if (handler)
        QObject::connect(popup, &TopBarPopupWidget::sJumpBtnClicked, anchor, std::move(handler));
}

// When the popup closes, the anchor drops its hover look.
void showPopupAt(TopBarPopupWidget *popup, QWidget *anchor)
{
    popup->showAt(anchor);
    QObject::disconnect(popup, &TopBarPopupWidget::sigHide, nullptr, nullptr);
    // The context is the popup, which may outlive the anchor, hence the guarded pointer. The event
    // can live on the stack because sendEvent delivers it before returning.
    QObject::connect(popup, &TopBarPopupWidget::sigHide, popup, [guarded = QPointer<QWidget>(anchor)] {
        if (!guarded)
            return;
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(guarded, &leave);
    });
}

qint64 systemSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

QString systemUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString orZero(const QString &value)
{
    return value.isEmpty() ? QStringLiteral("0") : value;
}

} // namespace

DefaultSocialBehavior::DefaultSocialBehavior(ResolvedSocialItem item) : m_item(std::move(item)) {}

QString DefaultSocialBehavior::pageUrl() const
{
    return m_item.item.jumpLink.isEmpty() ? m_item.item.shareUrl : m_item.item.jumpLink;
}

// The report carries the share address even when the click opens the jump link.
void DefaultSocialBehavior::trackClick() const
{
    reportTopBar(QStringLiteral("click"), m_item.item.name, m_item.item.shareUrl);
}

void DefaultSocialBehavior::preparePopup(QWidget *popupWidget, QWidget *anchor)
{
    auto *popup = qobject_cast<TopBarPopupWidget *>(popupWidget);
    if (!popup || !anchor)
        return;
    const bool hasQr = !m_item.qrcodePath.isEmpty();
    const bool hasContent = !m_item.item.content.isEmpty();
    const QString url = pageUrl();
    // With neither a QR image nor a text there is nothing to show, so a popup still open from
    // another button is closed.
    if (!hasQr && !hasContent) {
        popup->hide();
        return;
    }
    reportTopBar(QStringLiteral("hover"), m_item.item.name, m_item.item.shareUrl);
    popup->setTextVisible(false);
    popup->setButtonVisible(false);
    if (hasQr)
        popup->setImagePath(m_item.qrcodePath);
    // Set in both cases, so that the image of the channel hovered before does not stay visible.
    popup->setImageVisible(hasQr);
    // The content serves as the button's label and needs a page to lead to: with a text but no
    // address, the button stays hidden as set above.
    if (!url.isEmpty()) {
        popup->setButtonText(m_item.item.content);
        popup->setButtonVisible(hasContent);
    }
    std::function<void()> jump;
    if (!url.isEmpty()) {
        // Captures copies instead of this, so the handler does not depend on the behaviour still
        // existing when the button is pressed.
        jump = [url, name = m_item.item.name, shareUrl = m_item.item.shareUrl] {
            reportTopBar(QStringLiteral("click"), name, shareUrl);
            openExternalLink(url);
        };
    }
    rewireJumpButton(popup, anchor, std::move(jump));
    showPopupAt(popup, anchor);
}

void DefaultSocialBehavior::onClicked()
{
    trackClick();
    const QString url = pageUrl();
    if (!url.isEmpty())
        openExternalLink(url);
}

CustomServiceBehavior::CustomServiceBehavior(CustomerServicePageInputs inputs) : m_inputs(std::move(inputs))
{
    // Calling an empty std::function throws, so the gaps are filled here once and onClicked can
    // call both without a check.
    if (!m_inputs.nowSeconds)
        m_inputs.nowSeconds = systemSeconds;
    if (!m_inputs.newUuid)
        m_inputs.newUuid = systemUuid;
}

void CustomServiceBehavior::preparePopup(QWidget *popupWidget, QWidget *anchor)
{
    auto *popup = qobject_cast<TopBarPopupWidget *>(popupWidget);
    if (!popup || !anchor)
        return;
    // The popup may still show a channel's image or text, so both are hidden before the button is
    // set up.
    popup->setImageVisible(false);
    popup->setTextVisible(false);
    popup->setButtonText(TranslationManager::instance()->translate(QStringLiteral("Customer Support"),
                                                                   QStringLiteral("Global")));
    popup->setButtonVisible(true);
    // The behaviour belongs to the anchor's button, which the connection does not outlive.
    rewireJumpButton(popup, anchor, [this] { onClicked(); });
    showPopupAt(popup, anchor);
}

void CustomServiceBehavior::onClicked()
{
    // Read at each click, so a changed site setting applies without making the button anew.
    const CustomerServiceSite site = CustomerServiceSite::fromSettings();
    if (!site.isConfigured()) {
        qInfo() << "[CustomerService] customer service is not configured, no page opened";
        return;
    }
    CustomerServiceExtReporter &reporter =
        m_inputs.reporter ? *m_inputs.reporter : CustomerServiceExtReporter::processWide();
    reporter.report();
    // Time and UUID are taken afresh for each click, so two clicks do not give the same signed
    // query.
    const QMap<QString, QString> params = customerServiceFaqParameters(m_inputs.nowSeconds(), m_inputs.newUuid());
    const QString address = site.pageAddress(QStringLiteral("faq.php")) + signedCustomerServiceQuery(params, site.signKey);
    reportTopBar(QStringLiteral("click"), kServiceName, address);
    openExternalLink(address);
}

// The links and the QR path stay at their defaults, because CustomServiceBehavior uses none of
// them and builds its address itself.
ResolvedSocialItem makeCustomerServiceItem()
{
    ResolvedSocialItem entry;
    entry.item.name = kServiceName;
    entry.iconPath = kServiceIcon;
    entry.kind = 2;
    return entry;
}

// Parameters without a value stay in the map as empty strings, while a missing role or user id
// becomes "0". The map sorts by key, so the order of insertion does not matter.
QMap<QString, QString> customerServiceFaqParameters(qint64 nowSeconds, const QString &uuid)
{
    const QString version = QCoreApplication::applicationVersion();
    // The ext parameter is itself a compact JSON object, of the form {"launch_id":"..."}, passed
    // as one string.
    const QJsonObject ext{{QStringLiteral("launch_id"), CommonSDKTools::launchId()}};
    QMap<QString, QString> params{
        {QStringLiteral("app"), NxSDKTools::customerServiceAppId()},
        {QStringLiteral("ext"), QString::fromUtf8(QJsonDocument(ext).toJson(QJsonDocument::Compact))},
        {QStringLiteral("gold"), QString()},
        {QStringLiteral("lang"), NxSDKSetting::instance()->language()},
        {QStringLiteral("level"), QString()},
        {QStringLiteral("mac"), CommonSDKTools::getMacAddress()},
        {QStringLiteral("model"), NxSDKTools::queryPcSystemTypeText()},
        {QStringLiteral("name"), QString()},
        {QStringLiteral("network"), CommonSDKTools::GetNetworkPriority()},
        {QStringLiteral("os"), QStringLiteral("windows")},
        {QStringLiteral("osver"), CommonSDKTools::osVersion()},
        {QStringLiteral("pf"), QStringLiteral("official")},
        {QStringLiteral("pt"), QString()},
        {QStringLiteral("roleavatar"), QString()},
        {QStringLiteral("roleid"), orZero(readGameConfigValue(QStringLiteral("GameRoleId_VG")))},
        {QStringLiteral("rolesid"), QString()},
        {QStringLiteral("src"), QStringLiteral("launcher")},
        {QStringLiteral("ts"), QString::number(nowSeconds)},
        {QStringLiteral("udid"), CommonSDKTools::udid()},
        {QStringLiteral("uid"), orZero(readGameConfigValue(QStringLiteral("GameUserID_VG")))},
        {QStringLiteral("uuid"), uuid},
        {QStringLiteral("uver"), version},
        {QStringLiteral("veld"), QString()},
        {QStringLiteral("ver"), version},
        {QStringLiteral("vip"), QString()},
    };
    // Added only when known, so without a channel name the key is absent rather than empty; the
    // map still places it by key.
    const QString channel = LoginStateSource::current()->loginData().channelName;
    if (!channel.isEmpty())
        params.insert(QStringLiteral("lt"), channel);
    return params;
}
