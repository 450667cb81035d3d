#pragma once

#include "dctool/AesManager.h"

#include <QByteArray>
#include <QString>

// The suite's shared AES pair (AesManager::OPENAPI) as the content hosts' wrapped manifests and
// the signing service use it.
AesManager openApiAes();
// The plain bytes of Base64 cipher text under the pair; throws std::runtime_error as AesManager
// does when the text does not decode or decrypt.
QByteArray decryptOpenApiText(const QString &base64Text);
