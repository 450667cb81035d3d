#pragma once

#include "nxcrypto/NxCrypto.h"

#include <QByteArray>

// A client of a test service whose public key the test brings.
class TestClient : public NxCrypto
{
public:
    explicit TestClient(const QByteArray &serverKey, const char *name = "test-service")
        : m_serverKey(serverKey)
        , m_name(name)
    {
    }

    const char *serviceName() const override { return m_name; }
    const char *serverPubKeyB64() const override { return m_serverKey.constData(); }

private:
    QByteArray m_serverKey;
    const char *m_name;
};
