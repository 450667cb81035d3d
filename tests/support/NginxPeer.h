#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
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
    // HTTPS with a certificate for 127.0.0.1 signed by a test CA made for this server, or the
    // one already in certFolder (content_host.py's --tls-dir), so that one CA covers both
    // peers; caFile() names the CA's PEM file.
    bool startTls(const QString &root, const QString &certFolder = QString());
    QString caFile() const { return m_ca; }
    // The requests served so far, oldest first, as "<method> <uri>" and " <Range>" when one was
    // sent. nginx logs a request once its answer is out, so a client may see the answer first.
    QStringList requestLines() const;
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
    QString m_ca;
    QString m_cert;
    QString m_key;
};
