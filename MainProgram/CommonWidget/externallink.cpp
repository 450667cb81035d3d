/*
 * Hands web addresses and local folders to the desktop through QDesktopServices, each behind a
 * check that ends a refused call with a log line and false.
 */
#include "CommonWidget/externallink.h"

#include <QDebug>
#include <QDesktopServices>
#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>

namespace {

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    return url.isValid() && web && !url.host().isEmpty();
}

} // namespace

bool openExternalLink(const QString &address)
{
    const QUrl url(address, QUrl::TolerantMode);
    if (!isWebAddress(url)) {
        // The address itself stays out of the log: a refused one may carry anything.
        qWarning().noquote() << "[externallink] link not opened, not a web address with a host; scheme:"
                             << (url.scheme().isEmpty() ? QStringLiteral("(none)") : url.scheme());
        return false;
    }
    return QDesktopServices::openUrl(url);
}

bool openLocalFolder(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isDir()) {
        qWarning().noquote() << "[externallink] folder not opened, it does not exist:" << path;
        return false;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

void connectExternalLinks(QTextBrowser *browser)
{
    if (!browser)
        return;
    browser->setOpenLinks(false);
    browser->setOpenExternalLinks(false);
    // Drops connections from this signal back to the browser itself, so a repeated call replaces
    // the link handler instead of adding a second one and opening each link twice; connections to
    // other receivers stay.
    QObject::disconnect(browser, &QTextBrowser::anchorClicked, browser, nullptr);
    QObject::connect(browser, &QTextBrowser::anchorClicked, browser,
                     [](const QUrl &url) { openExternalLink(url.toString()); });
}
