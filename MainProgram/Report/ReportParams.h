#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

// Building blocks of the report functions' parameter hashes.
namespace reportparams {

inline QHash<QString, QVariant> withCategory(const QString &category, const QString &subCategory)
{
    return {{QStringLiteral("category"), category}, {QStringLiteral("sub_category"), subCategory}};
}

// Optional parameters stay out of the event when the caller has nothing to say.
inline void insertIfNotEmpty(QHash<QString, QVariant> &params, const QString &key, const QString &value)
{
    if (!value.isEmpty())
        params.insert(key, value);
}

inline void insertIfValid(QHash<QString, QVariant> &params, const QString &key, const QVariant &value)
{
    if (value.isValid())
        params.insert(key, value);
}

} // namespace reportparams
