/*
 * Runs a private nginx for a test: it picks a loopback port, writes a configuration into its temp
 * folder, starts the process and polls the port until a connection is accepted. startTls() first
 * has a Python peer supply certificates and then goes through the same start(). The stored
 * certificate path decides whether both the configuration and url() use TLS. requestLines() reads
 * back the access log that the configuration places in the same temp folder.
 */
#include "NginxPeer.h"

#include "PeerProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

NginxPeer::~NginxPeer()
{
    stop();
}

// Binding to port 0 makes the kernel choose a free port, which getsockname() then reads back. The
// socket is closed before returning, so another process can take the port before the caller binds
// it; start() allows for that by retrying. Returns 0 on failure.
int NginxPeer::freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool NginxPeer::writeConfig(const QString &root)
{
    const QString d = m_dir.path();
    const QString config = QStringLiteral(
        "daemon off;\nmaster_process off;\nworker_processes 1;\npid %1/nginx.pid;\nerror_log %1/error.log warn;\n"
        "events { worker_connections 512; }\n"
        "http {\n  log_format requests '$request_method $request_uri $http_range';\n"
        "  access_log %1/requests.log requests;\n  client_body_temp_path %1/body;\n  proxy_temp_path %1/proxy;\n"
        "  fastcgi_temp_path %1/fcgi;\n  uwsgi_temp_path %1/uwsgi;\n  scgi_temp_path %1/scgi;\n"
        "  default_type application/octet-stream;\n  sendfile on;\n  keepalive_requests 100000;\n"
        "  server { listen 127.0.0.1:%2%4; root %3;%5 }\n}\n")
                               .arg(d)
                               .arg(m_port)
                               .arg(root)
                               .arg(m_cert.isEmpty() ? QString() : QStringLiteral(" ssl"))
                               .arg(m_cert.isEmpty() ? QString()
                                                     : QStringLiteral(" ssl_certificate %1; ssl_certificate_key %2;")
                                                           .arg(m_cert, m_key));
    QFile file(d + "/nginx.conf");
    return file.open(QIODevice::WriteOnly) && file.write(config.toUtf8()) > 0;
}

bool NginxPeer::waitListening(int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(m_port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // An accepted connection is the whole test; no request is sent, so this check adds no line
        // to the access log.
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
        ::close(fd);
        if (ok)
            return true;
        if (m_process.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(20);
    }
    return false;
}

bool NginxPeer::start(const QString &root)
{
    if (!m_dir.isValid()) {
        m_error = "no temp folder";
        return false;
    }
    // Each attempt takes a new port and rewrites the configuration, since the last port may have
    // been lost between freePort() and nginx's own bind. A failed port lookup or write uses up an
    // attempt too.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freePort();
        if (!m_port || !writeConfig(root))
            continue;
        const QString d = m_dir.path();
        // -e names the log used before the configuration has been read, so an error in the
        // configuration itself also lands in the file read below.
        m_process.start("/usr/sbin/nginx", {"-p", d, "-c", d + "/nginx.conf", "-e", d + "/error.log"});
        // A program that cannot be launched at all would fail on another port as well, so there is
        // no retry here.
        if (!m_process.waitForStarted(5000)) {
            m_error = m_process.errorString();
            return false;
        }
        if (waitListening(5000))
            return true;
        m_process.kill();
        m_process.waitForFinished(2000);
        QFile log(d + "/error.log");
        m_error = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : "nginx did not start";
    }
    return false;
}

bool NginxPeer::startTls(const QString &root, const QString &certFolder)
{
    QString error;
    const QString folder = certFolder.isEmpty() ? m_dir.filePath("certs") : certFolder;
    const QByteArray out = PeerProcess::runOnce("content_host.py", {"--make-certs", folder}, {}, &error);
    const QJsonObject paths = QJsonDocument::fromJson(out).object();
    // A failed run gives empty output, which parses to an empty object, so it ends here just as
    // malformed output does.
    if (paths.value("cert").toString().isEmpty()) {
        m_error = "test certificates not made: " + error;
        return false;
    }
    // These must be set before start(), because writeConfig() tests m_cert to choose between HTTP
    // and HTTPS.
    m_ca = paths.value("ca").toString();
    m_cert = paths.value("cert").toString();
    m_key = paths.value("key").toString();
    return start(root);
}

void NginxPeer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QString NginxPeer::url(const QString &path) const
{
    return QStringLiteral("%1://127.0.0.1:%2/%3").arg(m_cert.isEmpty() ? "http" : "https").arg(m_port).arg(path);
}

QStringList NginxPeer::requestLines() const
{
    QStringList lines;
    QFile log(m_dir.filePath("requests.log"));
    if (!log.open(QIODevice::ReadOnly))
        return lines;
    // "GET /a.bin -" is cut to "GET /a.bin", while "GET /a.bin bytes=0-99" stays whole.
    for (const QString &line : QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts))
        lines << (line.endsWith(QLatin1String(" -")) ? line.chopped(2) : line); // "-": no Range header
    return lines;
}
