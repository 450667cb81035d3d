// Shared by the screenshot programs: the check that what is pictured is whole, and the two ways
// a window or a dialog over its window is saved.
#pragma once

#include "ScreenShots.h"

#include "KiteLabel.h"
#include "KiteStyleManager.h"
#include "KiteTextBrowser.h"
#include "translation/TranslationManager.h"

#include <QStringList>
#include <QTextDocument>
#include <QtTest>

namespace screens {

// A shot in another language: the widget set's fonts and the catalogue's texts both follow it.
inline void setLanguage(const QString &code)
{
    kite_components::KiteStyleManager::Instance()->SetCurrentLang(code);
    TranslationManager::instance()->setCurrentLanguage(code);
}

// Every visible label shows its whole text and lies inside the widget, every text view its
// whole document; labels named in elided are cut on purpose.
inline void verifyTextsFit(QWidget &widget, const QStringList &elided = {})
{
    for (kite_components::KiteLabel *label : widget.findChildren<kite_components::KiteLabel *>()) {
        if (!label->isVisible() || label->text().isEmpty() || label->IsIcon() || elided.contains(label->objectName()))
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

// The widget over the backdrop, once it is on the screen and its texts fit.
inline void saveWidget(QWidget &widget, const QString &name, const QColor &backdrop, const QStringList &elided = {})
{
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    QTest::qWait(50);
    verifyTextsFit(widget, elided);
    QVERIFY(save(pictureOver(widget, backdrop, 0), name));
}

// The window with the dialog over it, where the dialog stands on the screen.
inline void saveDialogOverWindow(QWidget &window, QWidget &dialog, const QString &name, const QColor &backdrop,
                                 const QStringList &elided = {})
{
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::qWait(80);
    verifyTextsFit(dialog, elided);
    const qreal ratio = window.devicePixelRatio();
    QImage canvas(window.size() * ratio, QImage::Format_ARGB32);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(backdrop);
    QPainter painter(&canvas);
    painter.drawImage(QPoint(0, 0), pictureOf(window));
    painter.drawImage(dialog.pos() - window.pos(), pictureOf(dialog));
    painter.end();
    QVERIFY(save(canvas, name));
}

} // namespace screens
