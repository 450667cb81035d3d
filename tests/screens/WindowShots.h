// Shared by the screenshot programs of the installer and the uninstaller: their frameless
// windows and the dialogs over them, pictured once every text is checked to show whole.
#pragma once

#include "ScreenShots.h"

#include "KiteLabel.h"
#include "KiteTextBrowser.h"

#include <QPainter>
#include <QTextDocument>
#include <QtTest>

namespace screens {

inline const QColor kWindowBackdrop(0x3A, 0x3A, 0x3A);

// Every visible label shows its whole text and lies inside the widget; labels named in
// elided are cut on purpose.
inline void verifyTextsFit(QWidget &widget, const QStringList &elided = {})
{
    for (kite_components::KiteLabel *label : widget.findChildren<kite_components::KiteLabel *>()) {
        if (!label->isVisible() || label->text().isEmpty() || label->IsIcon())
            continue;
        if (elided.contains(label->objectName()))
            continue;
        QVERIFY2(label->IsTextDisplayFull(), qPrintable(label->text()));
        const QRect inWidget(label->mapTo(&widget, QPoint(0, 0)), label->size());
        QVERIFY2(widget.rect().contains(inWidget), qPrintable(label->text()));
    }
    for (kite_components::KiteTextBrowser *browser : widget.findChildren<kite_components::KiteTextBrowser *>()) {
        if (!browser->isVisible())
            continue;
        QVERIFY2(browser->document()->size().height() <= browser->height() + 1, qPrintable(browser->objectName()));
    }
}

inline void saveWindow(QWidget &widget, const QString &name, const QStringList &elided = {})
{
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    QTest::qWait(50);
    verifyTextsFit(widget, elided);
    QVERIFY(save(pictureOver(widget, kWindowBackdrop, 0), name));
}

// The window with the dialog over it, where the dialog stands on the screen.
inline void saveDialogOverWindow(QWidget &window, QWidget &dialog, const QString &name,
                                 const QStringList &elided = {})
{
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::qWait(80);
    verifyTextsFit(dialog, elided);
    const qreal ratio = window.devicePixelRatio();
    QImage canvas(window.size() * ratio, QImage::Format_ARGB32);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(kWindowBackdrop);
    QPainter painter(&canvas);
    painter.drawImage(QPoint(0, 0), pictureOf(window));
    painter.drawImage(dialog.pos() - window.pos(), pictureOf(dialog));
    painter.end();
    QVERIFY(save(canvas, name));
}

} // namespace screens
