/*
 * Picks one certificate bundle from a folder and adds its authorities to the process-wide TLS
 * default, which later connections and ServiceTls::configuration() start from. It should therefore
 * run before the first connection is made.
 */
#include "NxSDKToolsCertificates.h"

#include <QDir>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QtDebug>

namespace NxSDKTools {

void loadCaCertificates(const QString &folder)
{
    const QDir dir(folder);
    // Sorted by name in reverse, so first() is the last name: "cacert-b.pem" is taken before
    // "cacert-a.pem".
    const QStringList names = dir.entryList({QStringLiteral("cacert*.pem")}, QDir::Files,
                                            QDir::Name | QDir::Reversed);
    if (names.isEmpty()) {
        qWarning() << "No CA certificate found in directory:" << folder;
        return;
    }
    const QString path = dir.filePath(names.first());
    const QList<QSslCertificate> certificates =
        QSslCertificate::fromPath(path, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
    // This is a copy; the additions take effect only once it is set as the default again.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(configuration);
    qWarning() << "Loaded CA certificate:" << path;
}

} // namespace NxSDKTools
