/*
 * Checks whether icon parameters can yield a picture and builds a text key from path, size and
 * colours.
 */
#include "IconParams.h"

#include <QDebug>
#include <QFile>

namespace kite_components {

bool IconParams::IsValid() const
{
    if (size_.isNull() || size_.isEmpty())
        return false;
    if (!image_.isNull())
        return true;
    if (QFile::exists(icon_path_))
        return true;
    // Warns only if a path was given but doesn't exist; having neither image nor path fails
    // silently.
    if (!icon_path_.isEmpty())
        qWarning() << "IconParams::IsValid icon_path_ not exist:" << icon_path_;
    return false;
}

QString IconParams::IconKey() const
{
    if (icon_path_.isEmpty() || size_.isNull() || size_.isEmpty())
        return {};
    QString key = QStringLiteral("%1_%2_%3").arg(icon_path_, QString::number(size_.width()),
                                                 QString::number(size_.height()));
    // Unset parts are left out, not written as blanks: "a.svg" at 24x16 with only color_params_
    // "red" gives "a.svg_24_16_red".
    const auto append = [&key](const QString &part) { key += QLatin1Char('_') + part; };
    if (!color_params_.isEmpty())
        append(color_params_);
    if (origin_color1_.isValid())
        append(origin_color1_.name(QColor::HexRgb).toLower());
    if (!color_params1_.isEmpty())
        append(color_params1_);
    if (origin_color2_.isValid())
        append(origin_color2_.name(QColor::HexRgb).toLower());
    if (!color_params2_.isEmpty())
        append(color_params2_);
    return key;
}

} // namespace kite_components
