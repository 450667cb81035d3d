#pragma once

#include "Setting/updatelogservices.h"

#include "KiteWindow.h"

#include <QPointer>
#include <QString>

class NetworkReplyHandle;
struct NetworkResponse;
class QHBoxLayout;
class QVBoxLayout;

namespace kite_components {
class KiteFrame;
class KiteIconButton;
class KiteIconTextButton;
class KiteLabel;
class KiteListWidget;
class KiteLoadingSpinner;
class KiteStackedWidget;
} // namespace kite_components

// The launcher's change log: launcher versions on the left, the selected one's publish time
// and description on the right. Fetched with one sealed POST to the launch server; a loading
// page while it runs, a state page with a retry button when it fails or the log is empty.
// A reply to a request that a newer one replaced is recognised by its number and ignored.
class UpdateLogDialog : public kite_components::KiteWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateLogDialog)

public:
    // The state page's kinds.
    enum UpdateLogState : int {
        NetworkError = 0,
        ServerBusy = 1,
        InvalidResponse = 2,
        GeneralError = 3,
        NoChangelog = 4,
    };

    explicit UpdateLogDialog(QWidget *parent,
                             const UpdateLogServices &services = UpdateLogServices::launcherDefaults());
    ~UpdateLogDialog() override;

    void requestUpdateLog();
    void handleNetworkReply(const NetworkResponse &response, const QString &timestamp, const QString &nonce);
    bool analysisLogInfo(const QString &json, bool &empty);
    void showStatePage(int type);
    void showErrorPage(int type);

    // The request body: six lines, each value a JSON string.
    static QByteArray requestBody(const QString &clientIp, const QString &locale);

public slots:
    void retryLoading();

private:
    void InitUi();
    void buildLoadingPage();
    void buildErrorPage();
    void buildContentPage();
    QHBoxLayout *titleRow(QWidget *page, bool withTitle);
    kite_components::KiteLabel *titleLabel(QWidget *parent);
    kite_components::KiteIconButton *closeButton(QWidget *parent);
    void styleRetryButton();
    void clearVersions();
    bool isOffline() const;
    QWidget *versionPage(const QString &publishTime, const QString &description);
    void onReply(qint64 seq, const NetworkResponse &response, const QString &timestamp, const QString &nonce);
    void handleEnvelope(const NetworkResponse &response, const QString &timestamp, const QString &nonce);

    UpdateLogServices m_services;
    kite_components::KiteStackedWidget *stackedWidget = nullptr;
    kite_components::KiteFrame *loadingPage = nullptr;
    kite_components::KiteLoadingSpinner *loadingSpinner = nullptr;
    kite_components::KiteFrame *errorPage = nullptr;
    kite_components::KiteLabel *stateIconLabel = nullptr;
    kite_components::KiteLabel *stateTextLabel = nullptr;
    kite_components::KiteIconTextButton *retryButton = nullptr;
    kite_components::KiteFrame *contentPage = nullptr;
    kite_components::KiteListWidget *versionList = nullptr;
    kite_components::KiteStackedWidget *versionStack = nullptr;
    QPointer<NetworkReplyHandle> currentReply;
    qint64 requestSeq = 0;
};
