#pragma once

#include "Content/contentmodel.h"

#include <QList>
#include <QString>

class RequestSourceClient;

// One button of the social-media bar: the content template's entry with its icon and QR image
// resolved to file or resource paths.
struct ResolvedSocialItem
{
    SocialMediaItem item;
    QString iconPath;   // empty when the entry names no icon
    QString qrcodePath; // empty when the entry has no QR image
    qint32 kind = 0;    // 0 a content-template entry, 2 the customer-service entry

    friend bool operator==(const ResolvedSocialItem &, const ResolvedSocialItem &) = default;
};

// Builds the bar's buttons for a language from the active content template.
class SocialMediaProvider
{
public:
    // The client's entries with the launcher's template folder.
    static QList<ResolvedSocialItem> resolve(const QString &lang, RequestSourceClient &client);
    // The entries the client lists for the language, their relative asset paths joined to
    // templateDir (empty for the built-in fallback, whose paths are resources).
    static QList<ResolvedSocialItem> resolve(const QString &lang, RequestSourceClient &client,
                                             const QString &templateDir);
};
