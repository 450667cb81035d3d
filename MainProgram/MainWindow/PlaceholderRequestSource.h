#pragma once

#include "NetWork/RequestSourceClient.h"

// The launch-server client until the real one is built: it sends nothing and announces
// nothing; the main background is always the built-in picture.
class PlaceholderRequestSource : public RequestSourceClient
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlaceholderRequestSource)

public:
    explicit PlaceholderRequestSource(QObject *parent = nullptr);
    ~PlaceholderRequestSource() override;

    void SetMainWindow(QPointer<QWidget> window) override;
    void restoreBiosCheckStateFromConfig() override;
    void tryShowBiosCheckLayer() override;
    void checkTotalGameResourceData() override;
    void requestSource() override;
    void checkLauncherTranslation(const QString &traceId) override;
    MainThumbnail getMainThumbnail(const QString &lang, const QString &traceId) override;
};
