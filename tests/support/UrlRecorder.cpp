/*
 * Registers the object as Qt's handler for each listed URL scheme, so matching
 * QDesktopServices::openUrl calls end up in a list, and unregisters the same schemes when
 * destroyed.
 */
#include "UrlRecorder.h"

#include <QDesktopServices>

QStringList UrlRecorder::commonSchemes()
{
    return {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"),
            QStringLiteral("vnd.custom")};
}

UrlRecorder::UrlRecorder(const QStringList &schemes, QObject *parent)
    : QObject(parent)
    , m_schemes(schemes)
{
    // Qt invokes the handler by this name, so openUrl must remain a slot so spelled.
    for (const QString &scheme : m_schemes)
        QDesktopServices::setUrlHandler(scheme, this, "openUrl");
}

UrlRecorder::~UrlRecorder()
{
    for (const QString &scheme : m_schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

void UrlRecorder::openUrl(const QUrl &url)
{
    m_urls << url;
}
