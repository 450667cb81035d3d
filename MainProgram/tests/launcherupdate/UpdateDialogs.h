#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace kite_components {
class KiteSmallInformationDialog;
}

// Reading the launcher update's dialogs and toast the way the player sees them.
namespace updatedialogs {

// The text of key in context "Global" for the current language.
QString translated(const QString &key);
// The dialog of that object name under window (at any depth), or null.
kite_components::KiteSmallInformationDialog *find(QWidget &window, const QString &name);
// Every text the dialog shows: title, body and button texts.
QStringList texts(QWidget &dialog);
// Clicks the dialog's Yes ("yes"), No ("no") or title close ("close") button.
bool click(QWidget &dialog, const QString &which);
// The texts of the toast while it shows; empty when it does not.
QStringList toastTexts();

} // namespace updatedialogs
