/*
 * Does nothing for the launch-server calls and answers only the background query, with the same
 * picture for every language.
 */
#include "PlaceholderRequestSource.h"

PlaceholderRequestSource::PlaceholderRequestSource(QObject *parent) : RequestSourceClient(parent) {}

PlaceholderRequestSource::~PlaceholderRequestSource() = default;

void PlaceholderRequestSource::SetMainWindow(QPointer<QWidget> window)
{
    Q_UNUSED(window);
}

void PlaceholderRequestSource::restoreBiosCheckStateFromConfig() {}

void PlaceholderRequestSource::tryShowBiosCheckLayer() {}

void PlaceholderRequestSource::checkTotalGameResourceData() {}

void PlaceholderRequestSource::requestSource() {}

void PlaceholderRequestSource::checkLauncherTranslation(const QString &traceId)
{
    Q_UNUSED(traceId);
}

MainThumbnail PlaceholderRequestSource::getMainThumbnail(const QString &lang, const QString &traceId)
{
    Q_UNUSED(lang);
    Q_UNUSED(traceId);
    MainThumbnail builtIn;
    // The leading colon makes this a Qt resource path, not a file on disk, so it resolves only
    // once that resource is registered.
    builtIn.local = QStringLiteral(":/images/imgs/background/main_thumbnail.png");
    builtIn.fallback = true;
    return builtIn;
}
