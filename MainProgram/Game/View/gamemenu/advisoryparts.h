#pragma once

#include "KiteWindow.h"
#include "translation/TranslationManager.h"

#include <QList>
#include <QMargins>
#include <QPointer>
#include <QString>

#include <functional>

class QHBoxLayout;
class QSize;
class QVBoxLayout;
class QWidget;

namespace kite_components {
class KiteFrame;
class KiteIconTextButton;
class KiteLabel;
class KiteTextBrowser;
} // namespace kite_components

// The pieces the device advisories are made of: the window's set-up, the text browsers, the
// information box with its rows, the recommended-version row and the button bar.
namespace advisory {

using RowLabels = QList<QPointer<kite_components::KiteLabel>>;

// Deleted on close, application-modal, the game menu's look, the title, the content size when
// one is given, then the object name, closing by the title button and the dialog flags.
void prepareWindow(kite_components::KiteWindow *window, const QString &name, const QSize &contentSize);

// The BIOS and GPU dialogs: the label column follows the language, and every close continues.
// Made in the constructor, before any caller can connect, so that on a close by the title
// button or from outside the caller hears the continue signal before its own sClosed handling.
template <typename Dialog>
void connectContinuation(Dialog *dialog)
{
    QObject::connect(TranslationManager::instance(), &TranslationManager::sigLanguageChanged, dialog,
                     &Dialog::refreshLabelWidths);
    QObject::connect(dialog, &kite_components::KiteWindow::sClosed, dialog, &Dialog::continueAndClose);
}

// A column on the window's content frame with these margins and no spacing; null, with a
// warning naming tag, when the window has no content frame (it then stays empty).
QVBoxLayout *contentColumn(kite_components::KiteWindow *window, const char *tag, const QMargins &margins);

// A browser for width, font size and weight 400, aligned by flag 1 (left); added to layout,
// when there is one, at least textWidth wide.
kite_components::KiteTextBrowser *addBrowser(QVBoxLayout *layout, QWidget *parent, const QString &name,
                                             int textWidth, int fontSize);
// Sizes the browser to its text and fixes its height there.
void fitBrowserHeight(kite_components::KiteTextBrowser *browser);

// The rounded, faintly lit box that holds the information rows.
kite_components::KiteFrame *addInformationBox(QVBoxLayout *layout, QWidget *parent);
// One row: the label (column width width, appended to labels) and the value in valueColor.
void addInformationRow(kite_components::KiteFrame *box, const QString &labelText, const QString &value,
                       const QString &valueColor, int width, RowLabels &labels);
// The "Recommended version:" row; fill writes the value browser's text and fragments.
void addRecommendedRow(kite_components::KiteFrame *box, int width, RowLabels &labels,
                       const std::function<void(kite_components::KiteTextBrowser *)> &fill);
// The BIOS advisory as the main text in colour, the risk in red between its two sentences.
void setBiosWarning(kite_components::KiteTextBrowser *browser, const QString &colour);
// After "You can": the guide fragment (underlined link, or plain without guideUrl) and the
// closing sentence in colour.
void appendBiosGuide(kite_components::KiteTextBrowser *browser, const QString &colour, const QString &guideUrl);
// The guide fragment: an anchor to guideUrl, or plain coloured text when there is none.
void insertGuideFragment(kite_components::KiteTextBrowser *browser, const QString &key,
                         const QString &guideUrl, bool underline);

struct ButtonPair
{
    QHBoxLayout *layout = nullptr;
    kite_components::KiteIconTextButton *ignore = nullptr;
    kite_components::KiteIconTextButton *primary = nullptr;
};

// The bar under the content: "Neglect" on the left runs continueAndClose; the primary button
// opens guideUrl when there is one, then runs continueAndClose.
ButtonPair addButtonPair(QVBoxLayout *layout, QWidget *parent, const QString &ignoreName,
                         const QString &primaryName, const QString &primaryKey, const QString &guideUrl,
                         const std::function<void()> &continueAndClose);

// Every label that still exists gets the column width.
void setLabelWidths(const RowLabels &labels, int width);

} // namespace advisory
