#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

// Event "home": the home page (closing prompts, banners, text entries, background media, the
// top bar).

void reportHomeEvent(const QString &category, const QString &subCategory);
void reportHomeEventWithId(const QString &category, const QString &subCategory, const QVariant &id);
void reportHomeEventWithIdUrl(const QString &category, const QString &subCategory, const QVariant &id,
                              const QString &url);
void reportHomeEventWithUrl(const QString &category, const QString &subCategory, const QString &url);
// The entries go in after category and sub_category, in key order, and may replace them.
void reportHomeEventWithParams(const QString &category, const QString &subCategory,
                               const QMap<QString, QVariant> &extraParams);
void reportHomeExplore();
void reportTopBar(const QString &subCategory, const QString &type, const QString &url);
