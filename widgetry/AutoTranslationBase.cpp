#include "AutoTranslationBase.h"

#include "AutoTranslationHelper.h"

#include "translation/TranslationManager.h"

#include <QMap>

#include <algorithm>

namespace {

const QString kContext = QStringLiteral("Global");

// A placeholder is '%' with one or two digits, as Qt's argument substitution reads it.
struct Placeholder
{
    qsizetype at;
    qsizetype length;
    int number;
};

QList<Placeholder> findPlaceholders(const QString &text)
{
    QList<Placeholder> found;
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('%') || !text.at(i + 1).isDigit())
            continue;
        int number = text.at(i + 1).digitValue();
        qsizetype length = 2;
        if (i + 2 < text.size() && text.at(i + 2).isDigit()) {
            number = number * 10 + text.at(i + 2).digitValue();
            length = 3;
        }
        found << Placeholder{i, length, number};
        i += length - 1;
    }
    return found;
}

} // namespace

AutoTranslationBase::AutoTranslationBase(QObject *parent)
    : m_helper(new AutoTranslationHelper(this, parent))
{
}

AutoTranslationBase::~AutoTranslationBase()
{
    // The receiver may still get a queued language change before it is deleted; without a
    // target it does nothing.
    if (m_helper) {
        m_helper->clearTarget();
        m_helper->deleteLater();
    }
}

void AutoTranslationBase::setTrKey(const QString &key, const QList<QString> &arguments)
{
    m_trKey = key;
    m_trArguments = arguments;
}

QString AutoTranslationBase::getTr() const
{
    return getTr(m_trKey, m_trArguments);
}

QString AutoTranslationBase::getTr(const QString &key, const QList<QString> &arguments) const
{
    if (key.isEmpty())
        return {};
    QString text = key;
    if (TranslationManager *manager = TranslationManager::instance())
        text = manager->translate(key, kContext);
    return fillArguments(text, arguments);
}

QString AutoTranslationBase::fillArguments(const QString &text, const QList<QString> &arguments)
{
    if (arguments.isEmpty())
        return text;
    const QList<Placeholder> placeholders = findPlaceholders(text);
    QList<int> numbers;
    for (const Placeholder &p : placeholders)
        numbers << p.number;
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());

    // Argument i takes the i-th lowest number, as repeated substitution would; the rest are
    // appended. Filling in one pass keeps a "%1" inside an argument as it is.
    QMap<int, QString> byNumber;
    QString appended;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (i < numbers.size())
            byNumber.insert(numbers.at(i), arguments.at(i));
        else
            appended += arguments.at(i);
    }
    QString result;
    qsizetype from = 0;
    for (const Placeholder &p : placeholders) {
        const auto it = byNumber.constFind(p.number);
        if (it == byNumber.constEnd())
            continue;
        result += QStringView(text).mid(from, p.at - from);
        result += *it;
        from = p.at + p.length;
    }
    result += QStringView(text).mid(from);
    return result + appended;
}
