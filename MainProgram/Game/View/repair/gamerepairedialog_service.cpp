// The unknown error page's "Customer Support": the FAQ page with a signed query, then the dialog
// closes.
#include "Game/View/repair/gamerepairedialog.h"

#include "CommonWidget/externallink.h"
#include "Game/View/repair/customerservicequery.h"
#include "Report/SettingsEventReports.h"

#include "launcher_core_settings.h"

#include <QDebug>

void GameRepaireDialog::openCustomerServicePage()
{
    // Reported before the configuration is tested, so the click counts even when no page can be
    // opened.
    reportSettingsEvent(QStringLiteral("repair_failed_panel"), QStringLiteral("click_consult_customer_service"));
    if (services.reportCustomerServiceExt)
        services.reportCustomerServiceExt();
    const QString host = QString::fromStdString(launcher_core::settings::customerServiceHost());
    const QString signKey = QString::fromStdString(launcher_core::settings::customerServiceSignKey());
    // Both values are needed: the host for the address and the key to sign its query. If either is
    // empty, no address is built and only a warning is logged.
    if (host.isEmpty() || signKey.isEmpty()) {
        qWarning() << "[GameRepaireDialog] customer service is not configured, no page opened";
    } else {
        const CustomerServiceQuery::Parameters parameters =
            CustomerServiceQuery::faqParameters(CustomerServiceQuery::currentFacts());
        openExternalLink(CustomerServiceQuery::faqAddress(host, parameters, signKey));
    }
    // Reached on both branches, so the dialog closes whether or not a page was opened.
    close();
}
