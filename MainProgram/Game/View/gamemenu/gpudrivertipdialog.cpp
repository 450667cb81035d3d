/*
 * Builds a window with a warning about an old graphics driver, a box with the current and
 * recommended versions, and a pair of buttons. The constructor stores the texts first, then InitUi
 * stacks the three parts from top to bottom with helpers from the advisory namespace.
 * continueAndClose ends the dialog, and its flag lets the continue signal out once however often
 * it is called. The row labels gathered while building are kept so that refreshLabelWidths can
 * resize them for another language.
 */
#include "Game/View/gamemenu/gpudrivertipdialog.h"

#include "CommonWidget/externallink.h"
#include "Game/View/gamemenu/gamemenustyle.h"

#include "KiteFrame.h"
#include "KiteIconTextButton.h"
#include "KiteTextBrowser.h"
#include "translation/TranslationManager.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using kite_components::KiteFrame;
using kite_components::KiteTextBrowser;
using kite_components::KiteWindow;

namespace {

const QString kText = QStringLiteral("#CCFFFFFF");
const QString kDim = QStringLiteral("#BFFFFFFF");

} // namespace

GPUDriverTipDialog::GPUDriverTipDialog(const QString &name, const QString &gpuModel, const QString &currentVersion,
                                       const QString &recommendedVersion, const QString &guideUrl, QWidget *parent)
    : KiteWindow(name, parent)
    , gpuModel(gpuModel)
    , currentVersion(currentVersion)
    , recommendedVersion(recommendedVersion)
    , guideUrl(guideUrl)
{
    advisory::prepareWindow(this, name, QSize());
    // Reads the version and link members, so it must run after the initialiser list has filled
    // them.
    InitUi();
    advisory::connectContinuation(this);
}

GPUDriverTipDialog::~GPUDriverTipDialog() = default;

void GPUDriverTipDialog::InitUi()
{
    // Without a column the window stays empty and the button pointers keep their null values.
    QVBoxLayout *layout = advisory::contentColumn(this, "[GPUDriverTipDialog]", QMargins(24, 12, 24, 0));
    if (!layout)
        return;
    KiteFrame *content = GetWindowContentFrame();
    KiteTextBrowser *warning = advisory::addBrowser(layout, content, QStringLiteral("GPUDriverTipDialog_warningBrowser"), 480, 14);
    warning->SetText(QStringLiteral("The system has detected that the %1 graphics driver version on your device is "
                                    "older than the recommended version. This may cause issues such as stuttering or "
                                    "crashes during gameplay; we recommend updating your graphics driver for the best "
                                    "gaming experience."),
                     {gpuModel});
    warning->SetTextColor(kText);
    // Comes after SetText, because the height to fit depends on the wrapped text.
    advisory::fitBrowserHeight(warning);
    layout->addSpacing(16);
    addInformation(layout, content);
    addButtons(layout, content);
}

void GPUDriverTipDialog::addInformation(QVBoxLayout *layout, QWidget *content)
{
    KiteFrame *box = advisory::addInformationBox(layout, content);
    // Both rows get the same label width, so their values line up. refreshLabelWidths asks the
    // same function, which keeps a later change of language consistent with this first layout.
    const int width = labelColumnWidthForLanguage(TranslationManager::instance()->currentLanguageString());
    // The key itself: this label follows later changes of language.
    advisory::addInformationRow(box, QStringLiteral("Current version:"), currentVersion, kDim, width, rowLabels);
    advisory::addRecommendedRow(box, width, rowLabels, [this](KiteTextBrowser *browser) {
        browser->SetContextMenuDisabled(true);
        connectExternalLinks(browser);
        browser->SetText(recommendedVersion);
        browser->SetTextColor(kDim);
        // The fragments follow the version in the order they are inserted: with version 2.0 the
        // row reads 2.0, Or, Higher.
        browser->InsertText(QStringLiteral("Or"), kDim);
        advisory::insertGuideFragment(browser, QStringLiteral("Higher"), guideUrl, false);
    });
}

void GPUDriverTipDialog::addButtons(QVBoxLayout *layout, QWidget *content)
{
    const advisory::ButtonPair buttons = advisory::addButtonPair(
        layout, content, QStringLiteral("gpu_driver_tip_ignoreBtn"), QStringLiteral("gpu_driver_tip_updateBtn"),
        QStringLiteral("Go to update"), guideUrl, [this] { continueAndClose(); });
    buttonLayout = buttons.layout;
    ignoreButton = buttons.ignore;
    updateButton = buttons.primary;
}

void GPUDriverTipDialog::continueAndClose()
{
    if (continued)
        return;
    // Set before the signal and close(), so a slot or close handler that calls back in here
    // returns at once and the signal is not repeated.
    continued = true;
    emit sContinueAfterGpuDriverTip();
    close();
}

void GPUDriverTipDialog::refreshLabelWidths(const QString &languageCode)
{
    advisory::setLabelWidths(rowLabels, labelColumnWidthForLanguage(languageCode));
}
