#pragma once

#include "groundkit_global.h"

#include <QSslConfiguration>

// TLS for the maker's services: Qt's default verification, plus the certificate authorities of
// the PEM file named by the setting "serviceCaFile" (empty by default; tests point it at the
// services double's test CA). Verification is never switched off.
class GROUNDKIT_EXPORT ServiceTls
{
public:
    static QSslConfiguration configuration();
};
