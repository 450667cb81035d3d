#pragma once

#include "widgetry_global.h"

#include <QObject>
#include <QString>

class AutoTranslationBase;

// Receives the translation service's language signal for one AutoTranslationBase, which is
// not a QObject itself.
class WIDGETRY_EXPORT AutoTranslationHelper : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AutoTranslationHelper)

public:
    AutoTranslationHelper(AutoTranslationBase *target, QObject *parent);
    ~AutoTranslationHelper() override;

    // Forgets the target and cuts every connection; used when the target goes first.
    void clearTarget();

private slots:
    void onLanguageChangedSlot(const QString &language);

private:
    void connectLanguageSignal();

    AutoTranslationBase *m_target = nullptr;
};
