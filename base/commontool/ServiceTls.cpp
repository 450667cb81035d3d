/*
 * Builds a new configuration on each call from the current process default, adding the authorities
 * of the PEM file when the setting names one.
 */
#include "commontool/ServiceTls.h"

#include "groundkit_settings.h"

#include <QFile>
#include <QSslCertificate>

QSslConfiguration ServiceTls::configuration()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    const QString caFile = QString::fromStdString(groundkit::settings::serviceCaFile());
    if (!caFile.isEmpty())
        config.addCaCertificates(QSslCertificate::fromPath(caFile, QSsl::Pem));
    return config;
}
