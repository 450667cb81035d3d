#include "shots_updater.h"

#include "Update.h"
#include "UpdateTestAccess.h"

#include "KiteLabel.h"
#include "KiteSmallInformationDialog.h"
#include "KiteTextBrowser.h"
#include "translation/TranslationManager.h"

#include "ScreenShots.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QPainter>
#include <QTextDocument>
#include <QtTest>

using kite_components::KiteLabel;
using kite_components::KiteSmallInformationDialog;
using kite_components::KiteTextBrowser;

namespace updater_shots {
namespace {

const QColor kBackdrop(0x3A, 0x3A, 0x3A);

void useLanguage(const QString &language)
{
    qApp->setProperty("currentLanguage", language);
    TranslationManager::instance()->init(language, QString());
}

// Every visible label shows its whole text and lies inside the widget.
void verifyTextsFit(QWidget &widget)
{
    for (KiteLabel *label : widget.findChildren<KiteLabel *>()) {
        if (!label->isVisible() || label->text().isEmpty() || label->IsIcon())
            continue;
        QVERIFY2(label->IsTextDisplayFull(), qPrintable(label->text()));
        const QRect inWidget(label->mapTo(&widget, QPoint(0, 0)), label->size());
        QVERIFY2(widget.rect().contains(inWidget), qPrintable(label->text()));
    }
    for (KiteTextBrowser *browser : widget.findChildren<KiteTextBrowser *>()) {
        if (browser->isVisible())
            QVERIFY2(browser->document()->size().height() <= browser->height() + 1, qPrintable(browser->objectName()));
    }
}

void saveWindow(Update &window, const QString &name)
{
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(50);
    verifyTextsFit(window);
    QVERIFY(screens::save(screens::pictureOver(window, kBackdrop, 0), name));
}

// The window with the dialog over it, where the dialog stands on the screen.
void saveDialogOverWindow(QWidget &window, QWidget &dialog, const QString &name)
{
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::qWait(80);
    verifyTextsFit(dialog);
    const qreal ratio = window.devicePixelRatio();
    QImage canvas(window.size() * ratio, QImage::Format_ARGB32);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(kBackdrop);
    QPainter painter(&canvas);
    painter.drawImage(QPoint(0, 0), screens::pictureOf(window));
    painter.drawImage(dialog.pos() - window.pos(), screens::pictureOf(dialog));
    painter.end();
    QVERIFY(screens::save(canvas, name));
}

KiteSmallInformationDialog *dialogNamed(QWidget &window, const QString &name)
{
    for (KiteSmallInformationDialog *dialog : window.findChildren<KiteSmallInformationDialog *>()) {
        if (dialog->objectName() == name)
            return dialog;
    }
    return nullptr;
}

} // namespace

void windowIdle()
{
    useLanguage(QStringLiteral("en_US"));
    Update window;
    saveWindow(window, QStringLiteral("window_idle"));
}

void windowDownloading()
{
    useLanguage(QStringLiteral("en_US"));
    Update window;
    UpdateTestAccess access(window);
    access.textLabel()->SetText(QStringLiteral("updating :%1%"), {QStringLiteral("37.25")});
    access.progressBar()->setValue(37);
    access.detailLabel()->SetText(QStringLiteral("(%1/%2)"), {QStringLiteral("27.94MB"), QStringLiteral("75.00MB")});
    access.closeButton()->setEnabled(false);
    saveWindow(window, QStringLiteral("window_downloading"));
}

void windowExtracting()
{
    useLanguage(QStringLiteral("zh_CN"));
    Update window;
    UpdateTestAccess access(window);
    window.hideDetailLabel();
    access.textLabel()->SetText(QStringLiteral("extracting :%1%"), {QStringLiteral("64")});
    access.progressBar()->setValue(64);
    access.closeButton()->setEnabled(false);
    saveWindow(window, QStringLiteral("window_extracting"));
}

void processFailed()
{
    useLanguage(QStringLiteral("en_US"));
    TestEnvironment env;
    qputenv("VELDMARK_PROGRAM_DIR", env.path("empty").toLocal8Bit());
    Update window;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.processFailed();
    qunsetenv("VELDMARK_PROGRAM_DIR");
    KiteSmallInformationDialog *notice = dialogNamed(window, QStringLiteral("Update_processFailed"));
    QVERIFY(notice);
    saveDialogOverWindow(window, *notice, QStringLiteral("process_failed"));
}

void updaterRunningTip()
{
    useLanguage(QStringLiteral("de_DE"));
    Update window;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.showUpdaterRunningTip();
    KiteSmallInformationDialog *tip = dialogNamed(window, QStringLiteral("UpdateExeIsRunning"));
    QVERIFY(tip);
    saveDialogOverWindow(window, *tip, QStringLiteral("updater_running_tip"));
}

} // namespace updater_shots
