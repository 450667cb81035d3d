#pragma once

#include <QString>
#include <QtGlobal>

namespace kite_components {
class KiteIconTextButton;
class KiteWindow;
} // namespace kite_components

// What the installer's two space dialogs share: their dark frame, their yellow confirm button
// and the way they write sizes.

// "1023B", "5.0MB", "1.20GB": two decimals from 2^30 bytes on, one from 2^20, else the whole
// number; no blank before the unit. Negative counts take the last form.
QString formatSize(qint64 bytes);

// Rounded dark title and content frames with a grey border and no line under the title.
// Nothing for a null window.
void applyDialogFrameStyle(kite_components::KiteWindow *window);

// The 160 x 32 yellow text button. Nothing for a null button.
void applyConfirmButtonStyle(kite_components::KiteIconTextButton *button);
