#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

namespace kite_components {

// A coloured run appended to a text browser's main text; kept as a key so that it can be
// translated again when the language changes.
struct InsertFragment
{
    QString text_key_;
    QList<QString> arguments_;
    QString color_;
};

// A link appended to a text browser's main text.
struct AnchorFragment
{
    QString text_key_;
    QList<QString> arguments_;
    QString href_;
    QString color_;
    bool underline_ = false;
};

} // namespace kite_components

Q_DECLARE_METATYPE(kite_components::InsertFragment)
Q_DECLARE_METATYPE(kite_components::AnchorFragment)
