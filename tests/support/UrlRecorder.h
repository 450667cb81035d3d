#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

// Takes the desktop's place for the given schemes while it lives and keeps every URL it is
// handed, so a test sees what would have been opened and nothing reaches a real browser.
class UrlRecorder : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UrlRecorder)

public:
    // "http", "https", "file" and a made-up scheme: a link of any other kind shows up too.
    static QStringList commonSchemes();

    explicit UrlRecorder(const QStringList &schemes = commonSchemes(), QObject *parent = nullptr);
    ~UrlRecorder() override;

    QList<QUrl> urls() const { return m_urls; }
    void clear() { m_urls.clear(); }

public Q_SLOTS:
    void openUrl(const QUrl &url);

private:
    const QStringList m_schemes;
    QList<QUrl> m_urls;
};
