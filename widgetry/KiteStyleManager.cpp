/*
 * Registers the library's fonts once and answers which families, and sometimes which face, a
 * language is drawn with at a weight. Registration fills two maps under keys such as
 * th_TH_w_medium, one of families and one of style names; the lookups build the same keys, and a
 * missing entry comes back empty. The Apply methods read the weight of a QFont and put the answers
 * on it. Colour specs and line heights are worked out here too, independently of the font tables.
 */
#include "KiteStyleManager.h"

#include "WidgetryResources.h"

#include <QFontDatabase>
#include <QStringList>

#include <cmath>

namespace kite_components {

namespace {

const QString kFonts = QStringLiteral(":/kite_components/fonts/");

// The first family the font database reports for an id; empty for a failed id.
QString familyOf(int id)
{
    if (id < 0)
        return {};
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.constFirst();
}

QString addFont(const QString &file)
{
    return familyOf(QFontDatabase::addApplicationFont(kFonts + file));
}

// The CJK design is too large to compile in; when it is not in the resources, the same design
// installed on the system (found through fontconfig) stands in for it.
QString systemCjkFamily()
{
    const QStringList installed = QFontDatabase::families();
    for (const QString &candidate : {QStringLiteral("Source Han Sans CN"),
                                     QStringLiteral("Noto Sans CJK SC")}) {
        if (installed.contains(candidate))
            return candidate;
    }
    return {};
}

// The style name of the family's face of exactly that weight; empty when it has none.
QString styleOfWeight(const QString &family, QFont::Weight weight)
{
    for (const QString &style : QFontDatabase::styles(family)) {
        if (QFontDatabase::weight(family, style) == int(weight)
            && !QFontDatabase::italic(family, style))
            return style;
    }
    return {};
}

// Leaves value alone on failure, so the ColorParams defaults of -1.0 survive text that is no
// number.
bool readNumber(const QString &text, double &value)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (ok)
        value = v;
    return ok;
}

} // namespace

// The second and third parts may each be a number or a colour. "red,0.5,blue,0.8" fills the four
// fields in order; "red,blue,0.3" finds no number in the second part, so blue becomes color2_,
// opacity_ stays -1.0 and 0.3 goes to opacity2_. Parts past the fourth are ignored.
KiteStyleManager::ColorParams::ColorParams(const QString &spec)
{
    if (spec.isEmpty())
        return;
    QStringList parts = spec.contains(QLatin1Char(',')) ? spec.split(QLatin1Char(','))
                                                        : QStringList{spec};
    for (QString &part : parts)
        part = part.trimmed();
    color_ = parts.at(0);
    if (parts.size() > 1 && !readNumber(parts.at(1), opacity_))
        color2_ = parts.at(1);
    // A colour here replaces one already taken from the second part.
    if (parts.size() > 2 && !readNumber(parts.at(2), opacity2_))
        color2_ = parts.at(2);
    if (parts.size() > 3)
        opacity2_ = parts.at(3).toDouble(); // text that is no number reads as 0.0
}

KiteStyleManager::ColorParams::ColorParams(const char *spec)
    : ColorParams(QString::fromUtf8(spec))
{
}

// Unset values are written too: "red" gives "red,-1,,-1", which parses back to the same fields.
QString KiteStyleManager::ColorParams::ToString() const
{
    return QStringLiteral("%1,%2,%3,%4")
        .arg(color_, QString::number(opacity_, 'g', 6), color2_, QString::number(opacity2_, 'g', 6));
}

KiteStyleManager *KiteStyleManager::Instance()
{
    // Created on the first call and never deleted, so no destructor runs for it at exit.
    static KiteStyleManager *manager = new KiteStyleManager();
    return manager;
}

KiteStyleManager::KiteStyleManager()
{
    WidgetryResources::ensureRegistered();
    registerFonts();
}

void KiteStyleManager::registerFonts()
{
    QString regular = addFont(QStringLiteral("SourceHanSansCN-Regular.otf"));
    QString bold = addFont(QStringLiteral("SourceHanSansCN-Bold.otf"));
    QString medium = addFont(QStringLiteral("SourceHanSansCN-Medium.otf"));
    const QString cjk = systemCjkFamily();
    // Runs before the Latin faces are registered, because they fall back on these three values.
    for (QString *family : {&regular, &bold, &medium}) {
        if (family->isEmpty())
            *family = cjk;
    }
    const auto orFallback = [](const QString &family, const QString &fallback) {
        return family.isEmpty() ? fallback : family;
    };
    // A missing Latin face is drawn by the CJK design, which carries Latin letters.
    const QString roboto[3] = {orFallback(addFont(QStringLiteral("Roboto-Regular.ttf")), regular),
                               orFallback(addFont(QStringLiteral("Roboto-Medium.ttf")), medium),
                               orFallback(addFont(QStringLiteral("Roboto-Bold.ttf")), bold)};
    const QString cjkSet[3] = {regular, medium, bold};

    // The families are indexed like the weights: normal, medium, bold. An empty family gets no
    // entry, so a lookup for it returns an empty string.
    const auto enter = [this](const QStringList &languages, const QString (&families)[3]) {
        static const QFont::Weight weights[3] = {QFont::Normal, QFont::Medium, QFont::Bold};
        for (const QString &language : languages) {
            for (int i = 0; i < 3; ++i) {
                if (!families[i].isEmpty())
                    m_fontFamilies.insert(language + QLatin1Char('_') + weightString(weights[i]),
                                          families[i]);
            }
        }
    };
    enter({QStringLiteral("zh_CN"), QStringLiteral("zh_TW"), QStringLiteral("ko_KR"),
           QStringLiteral("ja_JP")}, cjkSet);
    enter({QStringLiteral("en_US"), QStringLiteral("fr_FR"), QStringLiteral("de_DE"),
           QStringLiteral("es_LA"), QStringLiteral("ru_RU"), QStringLiteral("pt_BR"),
           QStringLiteral("id_ID")}, roboto);
    registerThaiFonts();
}

void KiteStyleManager::registerThaiFonts()
{
    // The CJK design has no Thai letters, so a missing Thai face is stood in for by another
    // Thai face (medium by bold, else regular), never by the CJK family.
    const QString regular = addFont(QStringLiteral("NotoSansThai-Regular.ttf"));
    QString medium = addFont(QStringLiteral("NotoSansThai-Medium.ttf"));
    QString bold = addFont(QStringLiteral("NotoSansThai-Bold.ttf"));
    QString mediumStyle;
    // Has to come before bold falls back to regular, because the bold style name must be looked up
    // in the real bold family. With only regular and bold loaded, medium takes the bold family and
    // its bold style name.
    if (medium.isEmpty() && !bold.isEmpty()) {
        medium = bold;
        mediumStyle = styleOfWeight(bold, QFont::Bold);
    } else if (medium.isEmpty()) {
        medium = regular;
        mediumStyle = styleOfWeight(regular, QFont::Normal);
    }
    if (bold.isEmpty())
        bold = regular; // drawn by the regular face at a bold weight (emboldened by Qt)
    const QString language = QStringLiteral("th_TH_");
    if (!regular.isEmpty())
        m_fontFamilies.insert(language + weightString(QFont::Normal), regular);
    if (!medium.isEmpty())
        m_fontFamilies.insert(language + weightString(QFont::Medium), medium);
    if (!mediumStyle.isEmpty())
        m_fontStyles.insert(language + weightString(QFont::Medium), mediumStyle);
    if (!bold.isEmpty())
        m_fontFamilies.insert(language + weightString(QFont::Bold), bold);
}

void KiteStyleManager::SetCurrentLang(const QString &language)
{
    // Stored before the signal goes out, so that slots asking for currentLang() or fontFromLang()
    // get the new language. The signal is sent even when the language has not changed.
    m_currentLang = language;
    emit sigLanguageChanged(language);
}

void KiteStyleManager::SetLanguage(const QString &language)
{
    emit sigLanguageChanged(language);
}

QString KiteStyleManager::fontFamilyForLang(const QString &language, QFont::Weight weight) const
{
    return m_fontFamilies.value(QStringLiteral("%1_%2").arg(language, weightString(weight)));
}

QString KiteStyleManager::fontFromLang(QFont::Weight weight) const
{
    return fontFamilyForLang(m_currentLang, weight);
}

// Weights other than medium and bold share the normal entry, so a DemiBold font gets the normal
// family.
QString KiteStyleManager::weightString(QFont::Weight weight)
{
    switch (weight) {
    case QFont::Medium: return QStringLiteral("w_medium");
    case QFont::Bold: return QStringLiteral("w_bold");
    default: return QStringLiteral("w_normal");
    }
}

// The key must have the form the lookups build, language and weightString() joined by an
// underscore, such as en_US_w_bold; an existing entry is replaced.
void KiteStyleManager::appendFonts(const QString &key, const QString &family)
{
    m_fontFamilies.insert(key, family);
    m_fontStyles.remove(key); // a family given whole is drawn at the weight asked for
}

QString KiteStyleManager::fontStyleForLang(const QString &language, QFont::Weight weight) const
{
    return m_fontStyles.value(QStringLiteral("%1_%2").arg(language, weightString(weight)));
}

QStringList KiteStyleManager::fontFamiliesForLang(const QString &language,
                                                  QFont::Weight weight) const
{
    // The empty answer is kept instead of a list of other scripts, as ApplyLanguageFamily() reads
    // it as "no entry".
    const QString own = fontFamilyForLang(language, weight);
    if (own.isEmpty())
        return {};
    return withOtherScripts(own, weight);
}

QStringList KiteStyleManager::withOtherScripts(const QString &family, QFont::Weight weight) const
{
    // Order is drawing priority: Qt tries the families in turn for a character. For Thai with the
    // fonts loaded this gives the Thai, Latin and CJK families; the duplicate check drops Thai the
    // second time.
    QStringList families{family};
    // One language stands for each script the suite has faces for.
    for (const QString &script : {QStringLiteral("en_US"), QStringLiteral("zh_CN"),
                                  QStringLiteral("th_TH")}) {
        const QString other = fontFamilyForLang(script, weight);
        if (!other.isEmpty() && !families.contains(other))
            families << other;
    }
    return families;
}

bool KiteStyleManager::ApplyLanguageFamily(QFont &font, const QString &language) const
{
    // The weight picks the entry, so callers set it on the font before calling.
    const QFont::Weight weight = QFont::Weight(font.weight());
    const QStringList families = fontFamiliesForLang(language, weight);
    if (families.isEmpty())
        return false;
    font.setFamilies(families);
    // An empty name clears one left from an earlier language, which Qt would otherwise match ahead
    // of the weight.
    font.setStyleName(fontStyleForLang(language, weight));
    font.setHintingPreference(QFont::PreferNoHinting);
    return true;
}

void KiteStyleManager::ApplyPinnedFamily(QFont &font, const QString &family) const
{
    if (family.isEmpty()) {
        ApplyLanguageFamily(font);
        return;
    }
    font.setFamilies(withOtherScripts(family, QFont::Weight(font.weight())));
    font.setStyleName(QString());
    font.setHintingPreference(QFont::PreferNoHinting);
}

int KiteStyleManager::GetLineHeight(const QFont &font, bool)
{
    return GetLineHeight(font.pixelSize());
}

int KiteStyleManager::GetLineHeight(int pixelSize, bool)
{
    // pixelSize() is -1 for a font sized in points, which ends up here as 0.
    if (pixelSize <= 0)
        return 0;
    // 12 gives 15, raised to 16; 14 gives 17.5, rounded to 18, already even.
    int height = int(std::lround(pixelSize * 1.25));
    if (height % 2 != 0)
        ++height;
    return height;
}

} // namespace kite_components
