#pragma once

#include <QJsonObject>
#include <QString>

// One downloadable file of a server content template: where it comes from, where it lives, its
// MD5 and its proof value (lower- or upper-case hex of HMAC-SHA256 over the MD5 text, keyed with
// the setting contentAssetProofKey). Only a file that matches both is ever used.
struct ContentAsset
{
    QString cdn;   // URL the file is downloaded from
    QString local; // path inside the template folder
    QString md5;   // expected MD5, hexadecimal
    QString hash;  // proof value over md5

    friend bool operator==(const ContentAsset &, const ContentAsset &) = default;
};

// Limits of one asset download. The defaults are the product's; tests shorten them.
struct ContentAssetTuning
{
    int transferTimeoutMs = 60000; // no data moving for this long abandons the transfer
};

// The asset of an object's "cdn", "local", "md5" and "hash"; absent or non-string keys read
// as empty.
ContentAsset parseContentAsset(const QJsonObject &object);

// True when a file that passes verifyContentAssetFile is in place at "local" under baseDir
// afterwards: the file there is checked, and fetched from "cdn" when it is missing or wrong. A
// download lands in a file of its own beside the target and replaces the target only once it
// passes, so the file in place is always the old one or a verified new one. Refused without
// any request or write: an asset without "hash" or "md5", an empty baseDir, a "local" that is
// empty, absolute, a resource path, holds ".." or leads out of baseDir through a link, and a
// "cdn" that is not http or https. Blocks the calling thread while it downloads.
bool ensureContentAsset(const ContentAsset &asset, const QString &baseDir,
                        const ContentAssetTuning &tuning = {});

// Whether the file at path has the asset's MD5 (letter case and surrounding blanks aside)
// and the asset's proof value is the keyed digest of that MD5 text. An asset without "hash"
// or "md5" never passes, nor does any while the proof key is not configured.
bool verifyContentAssetFile(const ContentAsset &asset, const QString &path);

// The file's MD5 as 32 lower-case hex characters, read in pieces of 2 MiB; false (digest
// empty) when the file cannot be opened or read to its end.
bool fileMd5Hex(const QString &path, QString &digest);

// GET of an http or https URL (redirects followed only to those two, never from https to
// http), the body streamed into a file beside path that replaces path once the whole body has
// arrived. False, with path untouched, on any network error, error status, stall or failed
// write.
bool downloadAssetDirect(const QString &url, const QString &path,
                         const ContentAssetTuning &tuning = {});
