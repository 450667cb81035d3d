#pragma once

#include "KiteTextSegment.h"
#include "widgetry_global.h"

#include <QList>
#include <QString>

namespace kite_components {

// Splits a consent notice made of translated sentences and inserted links into plain and link
// runs. It knows links, colour styles and tag removal only; it is not an HTML parser.
WIDGETRY_EXPORT QList<KiteTextSegment> ParseAgreementHtml(const QString &html);

} // namespace kite_components
