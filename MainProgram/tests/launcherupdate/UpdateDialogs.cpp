/*
 * Reads dialogs and the toast through their child widgets and presses buttons with simulated mouse
 * clicks. A dialog is looked up by object name first and then handed to the functions that read or
 * click it, while the toast is reached through its shared instance. Nothing is kept between calls,
 * so each one sees the widgets as they are at that moment.
 */
#include "UpdateDialogs.h"

#include "KiteSmallInformationDialog.h"
#include "ToastWidget.h"
#include "translation/TranslationManager.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTextEdit>
#include <QtTest>

namespace updatedialogs {

QString translated(const QString &key)
{
    return TranslationManager::instance()->translate(key, QStringLiteral("Global"));
}

kite_components::KiteSmallInformationDialog *find(QWidget &window, const QString &name)
{
    return window.findChild<kite_components::KiteSmallInformationDialog *>(name);
}

QStringList texts(QWidget &dialog)
{
    QStringList found;
    // Texts come grouped by widget kind, labels before buttons before text edits, so their order
    // is not that on the screen.
    for (const QLabel *label : dialog.findChildren<QLabel *>()) {
        if (!label->text().isEmpty())
            found << label->text();
    }
    for (const QAbstractButton *button : dialog.findChildren<QAbstractButton *>()) {
        if (!button->text().isEmpty())
            found << button->text();
    }
    for (const QTextEdit *edit : dialog.findChildren<QTextEdit *>())
        found << edit->toPlainText();
    return found;
}

bool click(QWidget &dialog, const QString &which)
{
    // A value other than "yes" or "no" means the title's close button.
    QString name;
    if (which == QLatin1String("yes"))
        name = QStringLiteral("dialog_default_buttons_default_yes_");
    else if (which == QLatin1String("no"))
        name = QStringLiteral("dialog_default_buttons_default_no_");
    else
        name = QStringLiteral("KiteWindow_closebtn");
    auto *button = dialog.findChild<QAbstractButton *>(name);
    // findChild also returns hidden buttons, and a player could not press those.
    if (!button || !button->isVisible())
        return false;
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    return true;
}

QStringList toastTexts()
{
    kite_components::ToastWidget *toast = kite_components::ToastWidget::instance();
    // A hidden toast may still hold labels, so visibility is asked first.
    if (!toast->isShow())
        return {};
    QStringList found;
    for (const QLabel *label : toast->findChildren<QLabel *>()) {
        if (!label->text().isEmpty())
            found << label->text();
    }
    return found;
}

} // namespace updatedialogs
