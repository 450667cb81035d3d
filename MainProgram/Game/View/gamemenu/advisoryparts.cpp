/*
 * Builds the widgets that the device advisories share, so that a dialog or card puts them in order
 * and supplies names, texts and a guide address. A dialog first sets up its window, then takes a
 * column from contentColumn, which can be null, and hands it to the functions that append
 * browsers, the information box and the button bar. The functions keep no state between calls.
 * What must be adjusted later goes back to the caller: row labels through a RowLabels list,
 * buttons through a ButtonPair.
 */
#include "Game/View/gamemenu/advisoryparts.h"

#include "CommonWidget/externallink.h"
#include "Game/View/gamemenu/gamemenustyle.h"

#include "KiteFrame.h"
#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteTextBrowser.h"
#include "KiteWindow.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QVBoxLayout>

using kite_components::BorderRadiusParams;
using kite_components::KiteButton;
using kite_components::KiteFrame;
using kite_components::KiteIconTextButton;
using kite_components::KiteLabel;
using kite_components::KiteTextBrowser;
using kite_components::KiteWindow;

namespace advisory {

namespace {

const QString kLabelColor = QStringLiteral("#BFFFFFFF");
const QString kGuideColor = QStringLiteral("#FFDF84");

QHBoxLayout *rowLayout(KiteFrame *row)
{
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignLeft);
    return layout;
}

// Makes the row's left cell and records it in labels, so that a later setLabelWidths call can
// resize it with its neighbours. The list holds QPointers, which turn null when a label is deleted
// and do not own it.
void addRowLabel(QHBoxLayout *layout, QWidget *parent, const QString &text, int width, RowLabels &labels)
{
    auto *label = new KiteLabel(parent);
    label->SetBaseFont(13, QFont::Normal);
    label->SetTextColorParams(kLabelColor);
    label->SetText(text);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(label, 0, Qt::AlignLeft);
    labels.append(label);
    setLabelWidths({label}, width);
}

// bar must already be installed on a widget: parentWidget() gives that widget, and a loose layout
// would leave the button without a parent here.
KiteIconTextButton *addDialogButton(QHBoxLayout *bar, const QString &name, const QString &key, bool primary)
{
    auto *button = new KiteIconTextButton(bar->parentWidget());
    button->setObjectName(name);
    if (primary)
        applyPrimaryButtonStyle(button);
    else
        applySecondaryButtonStyle(button);
    button->SetText(key);
    applyDialogButtonSize(button);
    bar->addWidget(button);
    return button;
}

} // namespace

void prepareWindow(KiteWindow *window, const QString &name, const QSize &contentSize)
{
    // The window must be created with new, and pointers to it must not be used once it has closed
    // and been deleted.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::ApplicationModal);
    applyDialogWindowStyle(window);
    window->SetTitleText(QStringLiteral("Device configuration tips"));
    // QSize() is -1 by -1 and so not valid; BIOSCheckDialog passes it, and no fixed content size
    // is set.
    if (contentSize.isValid())
        window->SetContentFixedSize(contentSize);
    window->setObjectName(name);
    window->SetCloseWhenCloseButtonClicked(true);
    // setWindowFlags replaces the whole set of flags and hides a window that is already showing,
    // so this belongs before the first show.
    window->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
}

QVBoxLayout *contentColumn(KiteWindow *window, const char *tag, const QMargins &margins)
{
    KiteFrame *content = window->GetWindowContentFrame();
    if (!content) {
        qWarning() << tag << "dialog_content_frame is null";
        return nullptr;
    }
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    return layout;
}

// With a null layout the browser is neither placed nor given a minimum width; the caller places
// it, as addRecommendedRow does.
KiteTextBrowser *addBrowser(QVBoxLayout *layout, QWidget *parent, const QString &name, int textWidth,
                            int fontSize)
{
    auto *browser = new KiteTextBrowser(parent);
    if (!name.isEmpty())
        browser->setObjectName(name);
    browser->SetForceAlignment(1);
    browser->SetTextWidth(textWidth, true);
    browser->SetBaseFont(fontSize, QFont::Normal, true);
    if (layout) {
        // A browser of the dialog's column is never narrower than the text it lays out.
        browser->setMinimumWidth(textWidth);
        layout->addWidget(browser);
    }
    return browser;
}

// Call this after the last fragment has been inserted. AdjustSize must run before GetHeight is
// read, and since the height is then fixed, text added later needs another call.
void fitBrowserHeight(KiteTextBrowser *browser)
{
    browser->AdjustSize();
    browser->setFixedHeight(browser->GetHeight());
}

// The returned box already has its column, which the row functions reach through box->layout();
// they do not test it for null.
KiteFrame *addInformationBox(QVBoxLayout *layout, QWidget *parent)
{
    auto *box = new KiteFrame(parent);
    box->SetBackgroundColorParams(QStringLiteral("#14FFFFFF"));
    box->SetBorderRadius(BorderRadiusParams{4, 4, 4, 4});
    layout->addWidget(box);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(16, 12, 16, 12);
    boxLayout->setSpacing(8);
    return box;
}

void addInformationRow(KiteFrame *box, const QString &labelText, const QString &value, const QString &valueColor,
                       int width, RowLabels &labels)
{
    auto *row = new KiteFrame(box);
    QHBoxLayout *layout = rowLayout(row);
    addRowLabel(layout, row, labelText, width, labels);
    // A button only for its text: the value keeps the widget set's other looks.
    auto *field = new KiteIconTextButton(row);
    field->SetBaseFont(13, QFont::Normal);
    field->SetTextColorParams(valueColor);
    field->SetText(value);
    field->SetTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(field, 0, Qt::AlignLeft);
    box->layout()->addWidget(row);
    // QLayout::addWidget takes no alignment, so it is set afterwards; setAlignment finds the row
    // only once it is in the layout.
    box->layout()->setAlignment(row, Qt::AlignLeft);
}

void addRecommendedRow(KiteFrame *box, int width, RowLabels &labels,
                       const std::function<void(KiteTextBrowser *)> &fill)
{
    auto *row = new KiteFrame(box);
    QHBoxLayout *layout = rowLayout(row);
    addRowLabel(layout, row, QStringLiteral("Recommended version:"), width, labels);
    KiteTextBrowser *browser = addBrowser(nullptr, row, QString(), 320, 13);
    // fill runs before this function returns, so a lambda may capture the caller's locals by
    // reference. It must not be empty, and it comes before the fit because the height is taken
    // from the text it writes.
    fill(browser);
    fitBrowserHeight(browser);
    layout->addWidget(browser, 0, Qt::AlignLeft);
    row->setFixedHeight(browser->height());
    box->layout()->addWidget(row);
    box->layout()->setAlignment(row, Qt::AlignLeft);
}

void setBiosWarning(KiteTextBrowser *browser, const QString &colour)
{
    // SetText comes first because it replaces what the browser held; the two inserts then follow
    // in reading order.
    browser->SetText(QStringLiteral("The system has detected that your device is using a 13th or 14th generation "
                                    "Intel processor and that the necessary updates to fix processor instability "
                                    "issues have not yet been installed."));
    browser->SetTextColor(colour);
    browser->InsertText(QStringLiteral("This may cause problems such as crashes, freezes, and display errors during "
                                       "gameplay."),
                        QStringLiteral("#EF4949"));
    browser->InsertText(QStringLiteral("We strongly recommend that you refer to the instructions from Intel or your "
                                       "motherboard manufacturer to update your motherboard BIOS to the latest "
                                       "version."),
                        colour);
}

void appendBiosGuide(KiteTextBrowser *browser, const QString &colour, const QString &guideUrl)
{
    insertGuideFragment(browser, QStringLiteral("refer to the guidelines"), guideUrl, true);
    browser->InsertText(QStringLiteral("For more information, or if you still have questions, you can contact "
                                       "customer service in the launcher or in-game for assistance."),
                        colour);
}

void insertGuideFragment(KiteTextBrowser *browser, const QString &key, const QString &guideUrl, bool underline)
{
    // Without an address no anchor is made, and underline has no effect.
    if (guideUrl.isEmpty())
        browser->InsertText(key, kGuideColor);
    else
        browser->InsertAnchor(key, guideUrl, kGuideColor, underline);
}

ButtonPair addButtonPair(QVBoxLayout *layout, QWidget *parent, const QString &ignoreName, const QString &primaryName,
                         const QString &primaryKey, const QString &guideUrl,
                         const std::function<void()> &continueAndClose)
{
    auto *bar = new KiteFrame(parent);
    layout->addWidget(bar);
    ButtonPair pair;
    pair.layout = new QHBoxLayout(bar);
    pair.ignore = addDialogButton(pair.layout, ignoreName, QStringLiteral("Neglect"), false);
    QObject::connect(pair.ignore, &KiteButton::clicked, pair.ignore, continueAndClose);
    pair.primary = addDialogButton(pair.layout, primaryName, primaryKey, true);
    // The lambda copies the address and the callback, so both outlive this call. Whatever the
    // callback itself captures must last as long as the button can be clicked. The link is opened
    // before the callback starts closing the dialog.
    QObject::connect(pair.primary, &KiteButton::clicked, pair.primary, [guideUrl, continueAndClose] {
        if (!guideUrl.isEmpty())
            openExternalLink(guideUrl);
        continueAndClose();
    });
    pair.layout->setContentsMargins(53, 20, 53, 24);
    pair.layout->setSpacing(53);
    return pair;
}

void setLabelWidths(const RowLabels &labels, int width)
{
    for (const QPointer<KiteLabel> &label : labels) {
        // A null entry is a label that has since been deleted; entries are skipped, not removed.
        if (!label)
            continue;
        // The widget's width, not the label's own fixed width: that one is rounded up to an
        // even number.
        label->setFixedWidth(width);
    }
}

} // namespace advisory
