/*
 * Relays the TranslationManager's language signal to m_target from construction until
 * clearTarget() or destruction.
 */
#include "AutoTranslationHelper.h"

#include "AutoTranslationBase.h"

#include "translation/TranslationManager.h"

AutoTranslationHelper::AutoTranslationHelper(AutoTranslationBase *target, QObject *parent)
    : QObject(parent), m_target(target)
{
    connectLanguageSignal();
}

AutoTranslationHelper::~AutoTranslationHelper()
{
    disconnect();
}

void AutoTranslationHelper::clearTarget()
{
    // Cleared before disconnecting, as a queued language call can still arrive afterwards and must
    // find no target.
    m_target = nullptr;
    disconnect();
    // The plain disconnect() cuts only connections from this object's own signals; the incoming
    // one has to be cut on the manager.
    if (TranslationManager *manager = TranslationManager::instance())
        disconnect(manager, nullptr, this, nullptr);
}

void AutoTranslationHelper::onLanguageChangedSlot(const QString &language)
{
    if (m_target)
        m_target->onLanguageChanged(language);
}

void AutoTranslationHelper::connectLanguageSignal()
{
    if (TranslationManager *manager = TranslationManager::instance())
        connect(manager, &TranslationManager::sigLanguageChanged, this,
                &AutoTranslationHelper::onLanguageChangedSlot, Qt::AutoConnection);
}
