#pragma once

#include <QString>
#include <QtGlobal>

#include <QFont>

class QWidget;

namespace kite_components {
class KiteIconTextButton;
class KiteTextBrowser;
class KiteWindow;
} // namespace kite_components

// What the installer's two space dialogs share: their set-up, their yellow confirm button
// and the way they write sizes.

// "1023B", "5.0MB", "1.20GB": two decimals from 2^30 bytes on, one from 2^20, else the whole
// number; no blank before the unit. Negative counts take the last form.
QString formatSize(qint64 bytes);

// The 160 x 32 yellow text button. Nothing for a null button.
void applyConfirmButtonStyle(kite_components::KiteIconTextButton *button);

// What both dialogs are: application-modal frameless dialogs, deleted when closed, closed by
// their close button, in the dark dialog frame of widgetry, titled by the key.
void prepareInstallDialog(kite_components::KiteWindow *dialog, const QString &titleKey);

// A text of the key, 448 pixels wide, left-aligned and as high as its lines.
kite_components::KiteTextBrowser *makeDialogText(QWidget *parent, const QString &name, const QString &key,
                                                 int pixelSize, QFont::Weight weight, const QString &color);
