// Shared by the link tests: takes the desktop's place for the schemes a link could carry and
// counts what reaches it.
#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

// Handles the given schemes while it lives, in place of the desktop, and keeps every URL it is
// asked to open.
class UrlCounter : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UrlCounter)

public:
    explicit UrlCounter(const QStringList &schemes)
        : m_schemes(schemes)
    {
        for (const QString &scheme : m_schemes)
            QDesktopServices::setUrlHandler(scheme, this, "openUrl");
    }

    ~UrlCounter() override
    {
        for (const QString &scheme : m_schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }

    QList<QUrl> opened;

public Q_SLOTS:
    void openUrl(const QUrl &url) { opened << url; }

private:
    QStringList m_schemes;
};
