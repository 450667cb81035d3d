#include "Setting/NxSDKSetting.h"

#include "KiteStyleManager.h"

// The style manager's families: the views' side of the settings store.
QString NxSDKSetting::fontFamilyForLang(const QString &language, QFont::Weight weight)
{
    const QString family = kite_components::KiteStyleManager::Instance()->fontFamilyForLang(language, weight);
    if (!family.isEmpty())
        return QStringLiteral("'%1'").arg(family);
    // Style-sheet values; fontconfig substitutes a present family for either name.
    return language == QLatin1String("en_US") ? QStringLiteral("'Roboto'") : QStringLiteral("'Source Han Sans CN'");
}
