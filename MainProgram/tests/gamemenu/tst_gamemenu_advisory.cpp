// The three device advisories, offscreen: how each way of closing continues the flow, what the
// guide buttons and links hand to the desktop, the device dialog's size and events, the label
// column across a change of language, and the microcode row under a fixture machine.
#include "Game/View/gamemenu/bioscheckdialog.h"
#include "Game/View/gamemenu/devicecheckdialog.h"
#include "Game/View/gamemenu/gpudrivertipdialog.h"

#include "KiteFrame.h"
#include "KiteIconButton.h"
#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteStyleManager.h"
#include "KiteTextBrowser.h"
#include "translation/TranslationManager.h"

#include "MessageLog.h"
#include "ModalDialogDriver.h"
#include "RecordingEventSink.h"
#include "SysRootFixture.h"
#include "TextBrowserLinks.h"
#include "UrlRecorder.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

using namespace kite_components;

namespace {

// The .test domain is reserved and never resolves, so even an address that slipped past the
// recorder could reach no real site.
const QString kGuide = QStringLiteral("https://guide.example.test/bios");

// Chooses which of the two advisories makeDialog builds: anything but Bios gives the GPU one. The
// device dialog takes no address and is built directly in its own test.
enum Kind { Bios, Gpu };
// The ways a player or the program can end a dialog. Only Primary is expected to hand the guide
// address to the desktop.
enum Way { Ignore, Primary, TitleClose, CloseFromOutside };

// The style manager and the translation manager each hold a language of their own, so both are
// switched together. A test that set just one would see styles and texts in different languages.
void setLanguage(const QString &code)
{
    KiteStyleManager::Instance()->SetCurrentLang(code);
    TranslationManager::instance()->setCurrentLanguage(code);
}

// Looks an expected text up in the same table the dialogs use, in the language current at the time
// of the call. Call it after setLanguage, or the comparison is made against the previous language.
QString translated(const QString &key)
{
    return TranslationManager::instance()->translate(key, QStringLiteral("Global"));
}

// The dialog gets no parent, so nothing but its own closing ends it. Callers keep the result in a
// QPointer to see when that has happened. The GPU dialog takes the model, the installed driver
// version and the recommended one, in that order.
KiteWindow *makeDialog(Kind kind, const QString &guideUrl)
{
    if (kind == Bios)
        return new BIOSCheckDialog(QStringLiteral("BIOSCheckDialog"), QStringLiteral("12B"), guideUrl);
    return new GPUDriverTipDialog(QStringLiteral("GPUDriverTipDialog"), QStringLiteral("NVIDIA GeForce RTX 3060"),
                                  QStringLiteral("31.0.15.3623"), QStringLiteral("31.0.15.5222"), guideUrl);
}

// Records the dialog's continue signal and its sClosed, connected where a caller connects.
QStringList *recordSignals(KiteWindow *dialog, QObject *context)
{
    // The list lives on the heap because the lambdas outlast this call. It is deleted when context
    // is destroyed, so the returned pointer must not be read after that. Context also serves as
    // the receiver, which ends the connections below along with it.
    auto *seen = new QStringList;
    QObject::connect(context, &QObject::destroyed, [seen] { delete seen; });
    const auto onContinue = [seen] { seen->append(QStringLiteral("continue")); };
    // Just one of the two casts succeeds for a given dialog, so a single "continue" in the list
    // means a single emission and not two connections.
    if (auto *bios = qobject_cast<BIOSCheckDialog *>(dialog))
        QObject::connect(bios, &BIOSCheckDialog::sContinueAfterBiosCheck, context, onContinue);
    if (auto *gpu = qobject_cast<GPUDriverTipDialog *>(dialog))
        QObject::connect(gpu, &GPUDriverTipDialog::sContinueAfterGpuDriverTip, context, onContinue);
    // Both signals append to one list, so the list also shows their order, which two separate
    // spies would not.
    QObject::connect(dialog, &KiteWindow::sClosed, context, [seen] { seen->append(QStringLiteral("closed")); });
    return seen;
}

// The two dialogs name their buttons differently: the BIOS name is tried first, then the GPU one.
// The result is null when the dialog has neither.
KiteIconTextButton *primaryButton(KiteWindow *dialog)
{
    auto *button = dialog->findChild<KiteIconTextButton *>(QStringLiteral("bios_check_guideBtn"));
    return button ? button : dialog->findChild<KiteIconTextButton *>(QStringLiteral("gpu_driver_tip_updateBtn"));
}

KiteIconTextButton *ignoreButton(KiteWindow *dialog)
{
    auto *button = dialog->findChild<KiteIconTextButton *>(QStringLiteral("bios_check_ignoreBtn"));
    return button ? button : dialog->findChild<KiteIconTextButton *>(QStringLiteral("gpu_driver_tip_ignoreBtn"));
}

// The browser that carries the guide: the guide sentence of the BIOS dialog, the recommended
// row of the GPU dialog.
KiteTextBrowser *guideBrowser(KiteWindow *dialog)
{
    // The name has to be tried before the search below. The BIOS dialog also has a browser without
    // a name, the one with the recommended revision, and the search would return that instead of
    // the guide sentence.
    auto *browser = dialog->findChild<KiteTextBrowser *>(QStringLiteral("BIOSCheckDialog_guideBrowser"));
    if (browser)
        return browser;
    const QList<KiteTextBrowser *> all = dialog->findChildren<KiteTextBrowser *>();
    // In the GPU dialog the warning browser has a name and the recommended row's browser has none,
    // so the missing name is what tells them apart.
    for (KiteTextBrowser *candidate : all) {
        if (candidate->objectName().isEmpty())
            return candidate;
    }
    return nullptr;
}

// The label column of the information rows, top to bottom.
QList<KiteLabel *> rowLabels(KiteWindow *dialog)
{
    QList<KiteLabel *> labels;
    const QList<KiteLabel *> all = dialog->GetWindowContentFrame()->findChildren<KiteLabel *>();
    // A label whose parent is a KiteIconTextButton is the button's own caption, not a row label,
    // and would upset the counts the tests rely on.
    for (KiteLabel *label : all) {
        if (!qobject_cast<KiteIconTextButton *>(label->parentWidget()))
            labels << label;
    }
    // findChildren follows the object tree, not the screen. The labels may have different parents,
    // so their positions are mapped to the dialog before they are compared; the tests can then
    // index the rows from the top.
    std::sort(labels.begin(), labels.end(), [dialog](const QWidget *a, const QWidget *b) {
        return a->mapTo(dialog, QPoint()).y() < b->mapTo(dialog, QPoint()).y();
    });
    return labels;
}

// The value fields of the information rows, top to bottom.
QList<KiteIconTextButton *> rowValues(KiteWindow *dialog)
{
    QList<KiteIconTextButton *> values;
    const QList<KiteIconTextButton *> all = dialog->GetWindowContentFrame()->findChildren<KiteIconTextButton *>();
    // The value fields are themselves KiteIconTextButton objects, but without a name. The named
    // ones, such as the ignore and guide buttons, are left out.
    for (KiteIconTextButton *button : all) {
        if (button->objectName().isEmpty())
            values << button;
    }
    std::sort(values.begin(), values.end(), [dialog](const QWidget *a, const QWidget *b) {
        return a->mapTo(dialog, QPoint()).y() < b->mapTo(dialog, QPoint()).y();
    });
    return values;
}

// Returns false when the window is not exposed within Qt's default timeout. Tests that click, or
// that compare sizes and positions, wait here first because layout is settled only once the window
// is shown.
bool showAndWait(QWidget *dialog)
{
    dialog->show();
    return QTest::qWaitForWindowExposed(dialog);
}

// Carries out pending deleteLater calls for all objects. A plain processEvents would not do it for
// objects scheduled at the test's own loop level, and a QPointer to a closed dialog would then
// still be set.
void deletePosted()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Reduces the recorded events to the sub-categories of one panel, in the order they were sent.
// Opening the device dialog and confirming it thus reads as "explorer", "confirm", whatever else
// was recorded in between.
QStringList panelEvents(const RecordingEventSink &sink)
{
    QStringList found;
    const QList<RecordingEventSink::Event> events = sink.events();
    for (const RecordingEventSink::Event &event : events) {
        if (event.name == QLatin1String("settings")
            && event.params.value(QStringLiteral("category")).toString() == QLatin1String("checkGpu_panel"))
            found << event.params.value(QStringLiteral("sub_category")).toString();
    }
    return found;
}

// One processor record in the layout of /proc/cpuinfo, closed by an empty line. The caller's line
// must bring its own line break; an empty argument leaves the field out altogether.
QByteArray cpuInfo(const QByteArray &microcodeLine)
{
    return "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: 13th Gen Intel(R) Core(TM) i7-13700K\n"
           + microcodeLine + "flags\t\t: fpu vme\n\n";
}

} // namespace

// QTest keeps the data columns in QVariant, so both enums must be known as metatypes before
// addColumn and QFETCH can use them. The macro specializes a Qt template and therefore has to
// stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Way)

class TestGameMenuAdvisory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void everyWayContinuesOnce_data();
    void everyWayContinuesOnce();
    void guideAddress_data();
    void guideAddress();
    void guideFragmentWithoutAddress_data();
    void guideFragmentWithoutAddress();
    void deviceDialog_data();
    void deviceDialog();
    void labelColumnFollowsLanguage();
    void microcodeRow_data();
    void microcodeRow();
    void gpuWarningNamesTheModel();
};

// Runs once before the test functions. If the translations fail to load, the failure here stops
// them all from running, since translated() would have nothing sound to compare with.
void TestGameMenuAdvisory::initTestCase()
{
    QVERIFY(TranslationManager::instance()->init(QStringLiteral("en_US"), QString()));
    KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
}

// Runs after every data row, failed ones included, so a language set by one test never reaches the
// next. It also removes the dialogs that a test closed without waiting for their deletion.
void TestGameMenuAdvisory::cleanup()
{
    setLanguage(QStringLiteral("en_US"));
    deletePosted();
}

void TestGameMenuAdvisory::everyWayContinuesOnce_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<Way>("way");
    QTest::addColumn<int>("openings");
    // Two dialogs times four ways make eight rows. The last column is the number of addresses
    // opened: 1 for the primary button and 0 for the rest.
    for (Kind kind : {Bios, Gpu}) {
        const char *name = kind == Bios ? "BIOS" : "GPU";
        QTest::addRow("%s, Ignore", name) << kind << Ignore << 0;
        QTest::addRow("%s, primary button", name) << kind << Primary << 1;
        QTest::addRow("%s, title close button", name) << kind << TitleClose << 0;
        QTest::addRow("%s, close() from outside", name) << kind << CloseFromOutside << 0;
    }
}

void TestGameMenuAdvisory::everyWayContinuesOnce()
{
    QFETCH(Kind, kind);
    QFETCH(Way, way);
    QFETCH(int, openings);
    // The recorder has to exist before the click, since it is what receives the address in place
    // of the desktop.
    UrlRecorder recorder;
    QPointer<KiteWindow> dialog = makeDialog(kind, kGuide);
    QObject context;
    const QStringList *seen = recordSignals(dialog, &context);
    QVERIFY(showAndWait(dialog));

    switch (way) {
    case Ignore:
        QVERIFY(ModalDialogDriver::clickButton(ignoreButton(dialog)));
        break;
    case Primary:
        QVERIFY(ModalDialogDriver::clickButton(primaryButton(dialog)));
        break;
    case TitleClose:
        QVERIFY(ModalDialogDriver::clickButton(dialog->GetCloseButton()));
        break;
    case CloseFromOutside:
        dialog->close();
        break;
    }
    // The exact list is compared, so a second "continue", a missing one, or "closed" arriving
    // first would each fail. Code that goes on with the flow may thus count on the dialog still
    // being open to its signals when "continue" arrives.
    QCOMPARE(*seen, (QStringList{"continue", "closed"}));
    // Closing hides the dialog at once but only schedules its deletion, so the pointer is still
    // set here and is null only after the posted deletions have run.
    QVERIFY(dialog && !dialog->isVisible());
    deletePosted();
    QVERIFY(dialog.isNull());
    // The list constructor takes a count and a value: 0 openings gives an empty list, 1 gives a
    // list with just the guide address.
    QCOMPARE(recorder.urls(), QList<QUrl>(openings, QUrl(kGuide)));
}

void TestGameMenuAdvisory::guideAddress_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("byLink"); // the link in the text, else the primary button
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("opened");
    for (Kind kind : {Bios, Gpu}) {
        for (bool byLink : {false, true}) {
            const QByteArray prefix = QByteArray(kind == Bios ? "BIOS" : "GPU") + (byLink ? ", link" : ", button");
            QTest::addRow("%s, https", prefix.constData()) << kind << byLink << kGuide << true;
            QTest::addRow("%s, file", prefix.constData()) << kind << byLink << "file:///etc/passwd" << false;
            QTest::addRow("%s, custom scheme", prefix.constData()) << kind << byLink << "vnd.custom:run" << false;
            QTest::addRow("%s, not a url", prefix.constData()) << kind << byLink << "not a url" << false;
            // An empty address leaves no link in the text to click, so this case exists for the
            // button alone. That makes five button rows and four link rows for each dialog.
            if (!byLink)
                QTest::addRow("%s, empty", prefix.constData()) << kind << byLink << "" << false;
        }
    }
}

void TestGameMenuAdvisory::guideAddress()
{
    QFETCH(Kind, kind);
    QFETCH(bool, byLink);
    QFETCH(QString, address);
    QFETCH(bool, opened);
    UrlRecorder recorder;
    // Must be in place before the dialog is used, so that the message about a refused address is
    // caught.
    MessageLog log;
    QPointer<KiteWindow> dialog = makeDialog(kind, address);
    QObject context;
    const QStringList *seen = recordSignals(dialog, &context);
    QVERIFY(showAndWait(dialog));
    if (byLink) {
        KiteTextBrowser *browser = guideBrowser(dialog);
        QVERIFY(browser);
        // The address stands in the link unchanged even when it will be refused. The decision is
        // made on the click, not when the text is built.
        QCOMPARE(textbrowserlinks::anchorsOf(*browser), QStringList{address});
        QVERIFY(textbrowserlinks::clickAnchor(*browser, address));
        // A link opens, or not, and leaves the dialog as it was.
        QVERIFY(dialog->isVisible());
        QVERIFY(seen->isEmpty());
        dialog->close();
    } else {
        QVERIFY(ModalDialogDriver::clickButton(primaryButton(dialog)));
        // The button continues and closes whether or not the address was opened; a refused address
        // must not hold the player up.
        QCOMPARE(*seen, (QStringList{"continue", "closed"}));
    }
    QCOMPARE(recorder.urls(), opened ? QList<QUrl>{QUrl(address)} : QList<QUrl>{});
    // A refused address is logged, once; an empty one is not even tried.
    QCOMPARE(log.messagesWith(QStringLiteral("[externallink] link not opened")).size(),
             opened || address.isEmpty() ? 0 : 1);
}

void TestGameMenuAdvisory::guideFragmentWithoutAddress_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("fragmentKey");
    // The key of the words that would carry the link, which differ between the two dialogs. The
    // test translates the key before it searches the text.
    QTest::newRow("BIOS") << Bios << "refer to the guidelines";
    QTest::newRow("GPU") << Gpu << "Higher";
}

// Without an address the guide fragment stays, as plain text.
void TestGameMenuAdvisory::guideFragmentWithoutAddress()
{
    QFETCH(Kind, kind);
    QFETCH(QString, fragmentKey);
    QPointer<KiteWindow> dialog = makeDialog(kind, QString());
    KiteTextBrowser *browser = guideBrowser(dialog);
    QVERIFY(browser);
    QVERIFY(textbrowserlinks::anchorsOf(*browser).isEmpty());
    QVERIFY(browser->GetText().contains(translated(fragmentKey)));
    dialog->close();
}

void TestGameMenuAdvisory::deviceDialog_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("confirm"); // else the title close button
    QTest::newRow("en_US, close") << "en_US" << false;
    QTest::newRow("en_US, confirm") << "en_US" << true;
    QTest::newRow("zh_CN, confirm") << "zh_CN" << true;
    QTest::newRow("ru_RU, close") << "ru_RU" << false;
}

void TestGameMenuAdvisory::deviceDialog()
{
    QFETCH(QString, language);
    QFETCH(bool, confirm);
    setLanguage(language);
    // The sink is created before the dialog because the "explorer" event is sent during
    // construction, as the check straight after it shows.
    RecordingEventSink sink;
    QPointer<DeviceCheckDialog> dialog = new DeviceCheckDialog(QStringLiteral("DeviceCheckDialog"));
    QCOMPARE(panelEvents(sink), QStringList{"explorer"});
    QSignalSpy closed(dialog.data(), &KiteWindow::sClosed);
    QVERIFY(showAndWait(dialog));
    QCOMPARE(dialog->objectName(), QStringLiteral("DeviceCheckDialog"));
    QVERIFY(dialog->isModal());
    // The same size is expected in every language row; the texts have to fit the frame, not the
    // frame the texts.
    QCOMPARE(dialog->GetShadowContentFrame()->size(), QSize(428, 274));
    auto *text = dialog->findChild<KiteTextBrowser *>(QStringLiteral("DeviceCheckDialog_textbrowser"));
    QVERIFY(text);
    QCOMPARE(text->GetText(), translated("Your device does not satisfy test requirements. Please peruse the "
                                         "official hardware requirements!"));
    auto *button = dialog->findChild<KiteIconTextButton *>(QStringLiteral("device_check_confirmBtn"));
    QVERIFY(button && dialog->findChild<KiteFrame *>(QStringLiteral("DeviceCheckDialog_bottomFrame")));
    QCOMPARE(button->GetText(), translated("Confirm"));
    // The caption's length changes with the language, so only a lower bound is checked.
    QVERIFY(button->width() >= 160);
    // The text sits in the room above the button, within the content frame.
    const QRect inContent(text->mapTo(dialog->GetShadowContentFrame(), QPoint()), text->size());
    QVERIFY(dialog->GetShadowContentFrame()->rect().contains(inContent));
    // QRect::bottom() is the last row inside the rectangle. A text at y 0 with height 100 has
    // bottom 99, so a button starting at 100 just passes, and one at 99 would overlap.
    QVERIFY(inContent.bottom() < button->mapTo(dialog->GetShadowContentFrame(), QPoint()).y());

    QVERIFY(ModalDialogDriver::clickButton(confirm ? button : dialog->GetCloseButton().data()));
    // After the opening event exactly one more is expected, named after the way of closing.
    // Sending both, or one of them twice, would fail.
    QCOMPARE(panelEvents(sink), (QStringList{"explorer", confirm ? "confirm" : "close"}));
    QCOMPARE(closed.count(), 1);
    deletePosted();
    QVERIFY(dialog.isNull());
}

void TestGameMenuAdvisory::labelColumnFollowsLanguage()
{
    QPointer<KiteWindow> bios = makeDialog(Bios, kGuide);
    QPointer<KiteWindow> gpu = makeDialog(Gpu, kGuide);
    QVERIFY(showAndWait(bios));
    QVERIFY(showAndWait(gpu));
    // The labels are collected once, before any change of language. The checks after each change
    // therefore hold for the same widgets, not for rebuilt ones.
    const QList<KiteLabel *> biosLabels = rowLabels(bios);
    const QList<KiteLabel *> gpuLabels = rowLabels(gpu);
    // The BIOS dialog has rows for the processor, the current and the recommended version; the GPU
    // dialog has only the last two. So "Current version:" is at index 1 in one list and at 0 in
    // the other.
    QCOMPARE(biosLabels.size(), 3);
    QCOMPARE(gpuLabels.size(), 2);
    for (KiteLabel *label : biosLabels + gpuLabels)
        QCOMPARE(label->width(), 148);
    const QString englishCurrent = translated("Current version:");
    QCOMPARE(biosLabels.at(0)->GetText(), QStringLiteral("CPU:"));
    QCOMPARE(biosLabels.at(1)->GetText(), englishCurrent);
    QCOMPARE(gpuLabels.at(0)->GetText(), englishCurrent);

    // One width per language applies to both dialogs: 148 for English above, then 90 and 155. The
    // pairs are walked without a return to English, so the width has to shrink as well as grow.
    for (const auto &[code, width] : {std::pair{"zh_CN", 90}, std::pair{"ru_RU", 155}}) {
        setLanguage(QString::fromLatin1(code));
        QCoreApplication::processEvents();
        // The new width may arrive a few event rounds after the language, hence the retrying
        // comparison instead of an immediate one.
        for (KiteLabel *label : biosLabels + gpuLabels)
            QTRY_COMPARE(label->width(), width);
        QCOMPARE(biosLabels.at(1)->GetText(), englishCurrent);
        QCOMPARE(gpuLabels.at(0)->GetText(), translated("Current version:"));
        QCOMPARE(biosLabels.at(2)->GetText(), translated("Recommended version:"));
    }
    // The loop ends in Russian. This makes sure the translation really differs from the English
    // text, without which the comparisons in the loop could pass with nothing having changed.
    QVERIFY(gpuLabels.at(0)->GetText() != englishCurrent);
    bios->close();
    gpu->close();
}

void TestGameMenuAdvisory::microcodeRow_data()
{
    QTest::addColumn<QByteArray>("microcodeLine");
    QTest::addColumn<QString>("shown");
    QTest::newRow("0x129") << QByteArray("microcode\t: 0x129\n") << "0x129";
    // Only the digits change case: 0x12a becomes 0x12A, and the x of the prefix stays small.
    QTest::newRow("lower-case digits are shown upper-case") << QByteArray("microcode\t: 0x12a\n") << "0x12A";
    QTest::newRow("no microcode line") << QByteArray() << "unknown";
}

void TestGameMenuAdvisory::microcodeRow()
{
    QFETCH(QByteArray, microcodeLine);
    QFETCH(QString, shown);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // Set up before the dialog is built, because the dialog is examined right after construction
    // and must already have read the fixture's file. Declared after root, the fixture is also
    // destroyed before its folder.
    SysRootFixture machine(root.path());
    QVERIFY(machine.write(QStringLiteral("/proc/cpuinfo"), cpuInfo(microcodeLine)));
    QPointer<KiteWindow> dialog = makeDialog(Bios, kGuide);
    const QList<KiteIconTextButton *> values = rowValues(dialog);
    // The two value fields are the processor and its current revision. The recommended revision is
    // not among them, since it is shown in a text browser.
    QCOMPARE(values.size(), 2);
    QCOMPARE(values.at(1)->GetText(), shown);
    // The recommended revision as the client passed it, then " or " and " later".
    const QList<KiteTextBrowser *> browsers = dialog->findChildren<KiteTextBrowser *>();
    const auto recommended = std::find_if(browsers.cbegin(), browsers.cend(),
                                          [](const KiteTextBrowser *b) { return b->objectName().isEmpty(); });
    QVERIFY(recommended != browsers.cend());
    // makeDialog passes "12B" without a prefix, so the "0x" is added by the dialog.
    QCOMPARE((*recommended)->GetText(), QStringLiteral("0x12B") + translated("Or") + translated("Higher"));
    dialog->close();
}

void TestGameMenuAdvisory::gpuWarningNamesTheModel()
{
    QPointer<KiteWindow> dialog = makeDialog(Gpu, QString());
    auto *warning = dialog->findChild<KiteTextBrowser *>(QStringLiteral("GPUDriverTipDialog_warningBrowser"));
    QVERIFY(warning);
    QVERIFY(warning->GetText().contains(QLatin1String("NVIDIA GeForce RTX 3060")));
    // A leftover placeholder would mean that the model name was not filled into the translated
    // sentence.
    QVERIFY(!warning->GetText().contains(QLatin1String("%1")));
    const QList<KiteIconTextButton *> values = rowValues(dialog);
    // Only the installed version is a value field. The recommended one is read from the guide
    // browser below, which holds plain text here because no address was given.
    QCOMPARE(values.size(), 1);
    QCOMPARE(values.at(0)->GetText(), QStringLiteral("31.0.15.3623"));
    QVERIFY(guideBrowser(dialog)->GetText().startsWith(QLatin1String("31.0.15.5222")));
    dialog->close();
}

// The test class is defined in this source file, not in a header, so its moc file has to be
// included after the class.
QTEST_MAIN(TestGameMenuAdvisory)
#include "tst_gamemenu_advisory.moc"
