/*
 * Assembles the BIOS advisory dialog from the shared parts: a warning, CPU and microcode rows, a
 * guide text and two buttons. The constructor prepares the window, builds the content and then
 * connects the language and close signals. The buttons, the title button and a close from outside
 * meet in continueAndClose, whose continued flag lets the signal out once. A change of language
 * resizes the row labels kept in rowLabels.
 */
#include "Game/View/gamemenu/bioscheckdialog.h"

#include "CommonWidget/externallink.h"
#include "Game/View/gamemenu/gamemenustyle.h"

#include "KiteFrame.h"
#include "KiteIconTextButton.h"
#include "KiteTextBrowser.h"
#include "commontool/CommonSDKTools.h"
#include "sys_info/CpuInfo.h"
#include "translation/TranslationManager.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using kite_components::KiteFrame;
using kite_components::KiteTextBrowser;
using kite_components::KiteWindow;

namespace {

const QString kText = QStringLiteral("#CCFFFFFF");
const QString kDim = QStringLiteral("#BFFFFFFF");
const QString kHighlight = QStringLiteral("#FFDF84");

// "0x" and the revision in upper-case hexadecimal; a revision that could not be read is
// "unknown", never "0x-1".
QString microcodeText(qint64 revision)
{
    if (revision < 0)
        return QStringLiteral("unknown");
    // toUpper covers the digits alone, so the prefix keeps its small x: 299 is 12b in base 16 and
    // gives "0x12B", the same form as the recommended revision.
    return QStringLiteral("0x") + QString::number(revision, 16).toUpper();
}

} // namespace

BIOSCheckDialog::BIOSCheckDialog(const QString &name, const QString &recommendedVersion,
                                 const QString &guideUrl, QWidget *parent)
    : KiteWindow(name, parent)
    , recommendedVersion(recommendedVersion)
    , guideUrl(guideUrl)
{
    advisory::prepareWindow(this, name, QSize());
    // InitUi reads recommendedVersion and guideUrl, so both are initialised before it. It installs
    // a layout on the content frame and so must run once.
    InitUi();
    advisory::connectContinuation(this);
}

BIOSCheckDialog::~BIOSCheckDialog() = default;

void BIOSCheckDialog::InitUi()
{
    QVBoxLayout *layout = advisory::contentColumn(this, "[BIOSCheckDialog]", QMargins(24, 12, 24, 0));
    // Without a content frame the button pointers remain null and rowLabels stays empty, which
    // setLabelWidths accepts.
    if (!layout)
        return;
    KiteFrame *content = GetWindowContentFrame();
    addWarning(layout, content);
    layout->addSpacing(16);
    addInformation(layout, content);
    layout->addSpacing(12);
    addGuide(layout, content);
    addButtons(layout, content);
}

void BIOSCheckDialog::addWarning(QVBoxLayout *layout, QWidget *content)
{
    KiteTextBrowser *warning = advisory::addBrowser(layout, content, QStringLiteral("BIOSCheckDialog_warningBrowser"), 480, 14);
    advisory::setBiosWarning(warning, kText);
    advisory::fitBrowserHeight(warning);
}

void BIOSCheckDialog::addInformation(QVBoxLayout *layout, QWidget *content)
{
    KiteFrame *box = advisory::addInformationBox(layout, content);
    // refreshLabelWidths uses the same function, so the column is measured alike when built and
    // after a change of language.
    const int width = labelColumnWidthForLanguage(TranslationManager::instance()->currentLanguageString());
    advisory::addInformationRow(box, QStringLiteral("CPU:"), CommonSDKTools::cpuabi(), kDim, width, rowLabels);
    // The label is the text of the moment: it stays in the language the dialog was built in.
    const QString current = TranslationManager::instance()->translate(QStringLiteral("Current version:"),
                                                                      QStringLiteral("Global"));
    advisory::addInformationRow(box, current, microcodeText(CpuInfo().getCpuMicrocode()), kDim, width, rowLabels);
    advisory::addRecommendedRow(box, width, rowLabels, [this](KiteTextBrowser *browser) {
        // A recommendedVersion of "12B" is shown as "0x12B" followed by "Or" and "Higher", with
        // the middle word dimmer.
        browser->SetText(QStringLiteral("0x") + recommendedVersion);
        browser->SetTextColor(kHighlight);
        browser->InsertText(QStringLiteral("Or"), kDim);
        browser->InsertText(QStringLiteral("Higher"), kHighlight);
    });
}

void BIOSCheckDialog::addGuide(QVBoxLayout *layout, QWidget *content)
{
    KiteTextBrowser *guide = advisory::addBrowser(layout, content, QStringLiteral("BIOSCheckDialog_guideBrowser"), 480, 14);
    guide->SetContextMenuDisabled(true);
    connectExternalLinks(guide);
    // appendBiosGuide continues this sentence, so the opening words must be set first.
    guide->SetText(QStringLiteral("You can"));
    guide->SetTextColor(kDim);
    advisory::appendBiosGuide(guide, kDim, guideUrl);
    advisory::fitBrowserHeight(guide);
}

void BIOSCheckDialog::addButtons(QVBoxLayout *layout, QWidget *content)
{
    const advisory::ButtonPair buttons = advisory::addButtonPair(
        layout, content, QStringLiteral("bios_check_ignoreBtn"), QStringLiteral("bios_check_guideBtn"),
        QStringLiteral("View guidelines"), guideUrl, [this] { continueAndClose(); });
    buttonLayout = buttons.layout;
    ignoreButton = buttons.ignore;
    guideButton = buttons.primary;
}

void BIOSCheckDialog::continueAndClose()
{
    if (continued)
        return;
    // Set before the signal and before close(): an sClosed sent by closing comes back here through
    // connectContinuation and must stop at the test above. With the title button sClosed arrives
    // first, and this call then sends the signal.
    continued = true;
    emit sContinueAfterBiosCheck();
    close();
}

void BIOSCheckDialog::refreshLabelWidths(const QString &languageCode)
{
    advisory::setLabelWidths(rowLabels, labelColumnWidthForLanguage(languageCode));
}
