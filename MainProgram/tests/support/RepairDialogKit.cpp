/*
 * Helpers that turn what the tests compare into plain strings: translations, the visible toast's
 * text, engine log lines and checksums.
 */
#include "RepairDialogKit.h"

#include "DownloadHooks.h"
#include "KiteLabel.h"
#include "ToastWidget.h"
#include "translation/TranslationManager.h"

#include <QCryptographicHash>
#include <QDebug>

namespace repairkit {

QString translated(const QString &key)
{
    return TranslationManager::instance()->translate(key, QStringLiteral("Global"));
}

QString toastText()
{
    kite_components::ToastWidget *toast = kite_components::ToastWidget::instance();
    // The toast is one shared instance that may still hold an old text, so a hidden one counts as
    // empty.
    if (!toast->isShow())
        return QString();
    // The first label with a text wins; empty labels are passed over.
    for (kite_components::KiteLabel *label : toast->findChildren<kite_components::KiteLabel *>()) {
        if (!label->GetText().isEmpty())
            return label->GetText();
    }
    return QString();
}

void routeEngineLog()
{
    setDownloadLogCallback([](DownloadLogLevel, const std::string &text) {
        // noquote() keeps the line as the engine wrote it, without added quotes or escapes.
        qInfo().noquote() << "[engine]" << QString::fromStdString(text);
    });
}

QString md5Of(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

} // namespace repairkit
