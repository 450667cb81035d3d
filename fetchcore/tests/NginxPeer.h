#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Debian's nginx serving a folder on a free 127.0.0.1 port, with its configuration, pid file
// and logs in a temp folder of its own: never the system service.
class NginxPeer
{
public:
    NginxPeer() = default;
    ~NginxPeer();
    NginxPeer(const NginxPeer &) = delete;
    NginxPeer &operator=(const NginxPeer &) = delete;

    bool start(const QString &root);
    void stop();
    int port() const { return m_port; }
    QString url(const QString &path) const;
    QString errorText() const { return m_error; }

    static int freePort();

private:
    bool writeConfig(const QString &root);
    bool waitListening(int timeoutMs) const;

    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    QString m_error;
};
