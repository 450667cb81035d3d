// Shared by the screenshot programs of the installer and the uninstaller: their frameless
// windows and the dialogs over them on the windows' grey, pictured once every text is checked
// to show whole.
#pragma once

#include "ShotChecks.h"

namespace screens {

inline const QColor kWindowBackdrop(0x3A, 0x3A, 0x3A);

inline void saveWindow(QWidget &widget, const QString &name, const QStringList &elided = {})
{
    saveWidget(widget, name, kWindowBackdrop, elided);
}

// The window with the dialog over it, where the dialog stands on the screen.
inline void saveDialogOverWindow(QWidget &window, QWidget &dialog, const QString &name,
                                 const QStringList &elided = {})
{
    saveDialogOverWindow(window, dialog, name, kWindowBackdrop, elided);
}

} // namespace screens
