/*
 * Pictures the updater window in fixed progress states and with its notices, and lends its
 * language, saving and lookup helpers to the update-flow shots. The progress shots write texts,
 * bar value and button state straight into the widgets through UpdateTestAccess. The notice shots
 * call the window's own methods and then find the dialog among its children by object name. Each
 * shot sets the language before it builds its window.
 */
#include "shots_updater.h"

#include "Update.h"
#include "UpdateTestAccess.h"

#include "KiteSmallInformationDialog.h"
#include "translation/TranslationManager.h"

#include "ScreenShots.h"
#include "ShotChecks.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QtTest>

using kite_components::KiteSmallInformationDialog;

namespace updater_shots {
namespace {

const QColor kBackdrop(0x3A, 0x3A, 0x3A);

} // namespace

void useLanguage(const QString &language)
{
    // The language is kept in two places, the application property and the translation table, and
    // both must name the same one. It stays set for the whole process until the next call.
    qApp->setProperty("currentLanguage", language);
    TranslationManager::instance()->init(language, QString());
}

void saveWindow(Update &window, const QString &name)
{
    screens::saveWidget(window, name, kBackdrop);
}

void saveDialogOverWindow(QWidget &window, QWidget &dialog, const QString &name)
{
    screens::saveDialogOverWindow(window, dialog, name, kBackdrop);
}

// Searches all levels below the window and returns the first match, or null when there is none;
// whether the dialog is visible is not checked.
KiteSmallInformationDialog *dialogNamed(QWidget &window, const QString &name)
{
    for (KiteSmallInformationDialog *dialog : window.findChildren<KiteSmallInformationDialog *>()) {
        if (dialog->objectName() == name)
            return dialog;
    }
    return nullptr;
}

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
    // The numbers agree with each other: 27.94 of 75.00 is 37.25 %, and the bar takes the whole
    // part, 37.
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
