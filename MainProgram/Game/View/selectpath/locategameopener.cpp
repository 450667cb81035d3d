/*
 * Runs the locate-game action through the login checks and opens the dialog once they pass. A
 * refused pre-check ends it at once; otherwise the login flow calls one of two callbacks, and each
 * path out runs the caller's reenable if it is set.
 */
#include "Game/View/selectpath/locategameopener.h"

#include "LoginStateSource.h"
#include "Report/HomeEventReports.h"

#include <QDebug>
#include <QPointer>
#include <QWidget>

void runLocateGameFlow(LocateGameOpener *opener, const LocateGameRequest &request)
{
    const std::shared_ptr<LoginStateSource> login = LoginStateSource::current();
    if (!login->checkKeyActionAllowed(QString(), request.action, request.parent)) {
        if (request.reenable)
            request.reenable();
        return;
    }
    // The parent may be destroyed before the login flow answers, so the callback tests a guarded
    // pointer. The opener is a plain pointer and must outlive the flow.
    const QPointer<QWidget> parent = request.parent;
    const LocateGameRequest copy = request;
    login->keyActionLoginCheck(
        request.parent, request.action,
        [opener, parent, copy] {
            reportHomeEvent(QStringLiteral("click_find_game"), QStringLiteral("click"));
            if (!opener)
                qWarning().noquote() << "[LocateGame] no locate dialog to open";
            else if (parent)
                opener->openLocateGame(copy.dialogName, parent, copy.source, copy.onConfirmed);
            if (copy.reenable)
                copy.reenable();
        },
        [reenable = request.reenable] {
            if (reenable)
                reenable();
        },
        QString());
}
