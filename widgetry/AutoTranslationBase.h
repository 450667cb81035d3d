#pragma once

#include "widgetry_global.h"

#include <QList>
#include <QPointer>
#include <QString>

class AutoTranslationHelper;
class QObject;

// Mix-in for widgets that show translated texts: they keep a translation key and arguments and
// re-read the text by themselves whenever the translation service announces a new language.
class WIDGETRY_EXPORT AutoTranslationBase
{
public:
    // The signal receiver becomes a child of parent (it then also dies with it); with no parent
    // it lives until this mix-in goes.
    explicit AutoTranslationBase(QObject *parent);
    virtual ~AutoTranslationBase();
    AutoTranslationBase(const AutoTranslationBase &) = delete;
    AutoTranslationBase &operator=(const AutoTranslationBase &) = delete;

    void setTrKey(const QString &key, const QList<QString> &arguments = {});
    QString getTr() const;
    // The text of key in context "Global" with the arguments filled in (see the .cpp).
    QString getTr(const QString &key, const QList<QString> &arguments) const;

    // Called on the user-interface thread with the new language code.
    virtual void onLanguageChanged(const QString &language) = 0;

    // Fills the placeholders of text with the arguments in one pass: argument i goes to the
    // i-th lowest placeholder number; arguments beyond the placeholders are appended.
    static QString fillArguments(const QString &text, const QList<QString> &arguments);

private:
    QString m_trKey;
    QList<QString> m_trArguments;
    QPointer<AutoTranslationHelper> m_helper;
};
