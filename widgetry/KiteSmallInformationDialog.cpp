/*
 * Builds a fixed-width notice whose text frame is centred between two stretches in the dialog's
 * content frame. The constructor creates the text browser first and styles the dialog afterwards;
 * the information text is then set through the text base class. Each resize and show spreads the
 * bottom buttons again, after the base dialog has handled the event.
 */
#include "KiteSmallInformationDialog.h"

#include "KiteFrame.h"
#include "KiteTextBrowser.h"

#include <QDebug>
#include <QUrl>
#include <QVBoxLayout>

namespace kite_components {

namespace {

constexpr int kContentWidth = 428;
constexpr int kTextFrameHeight = 138;
// Must fit between the side margins set in BuildBody(): 428 - 24 - 24 leaves 380, so 372 has 8 to
// spare.
constexpr int kTextWidth = 372;
constexpr int kHeightWithoutBrowser = 100;

} // namespace

KiteSmallInformationDialog::KiteSmallInformationDialog(const QString &name, QWidget *parent)
    : KiteBlockingDialog(name, parent, false)
    , InformationDialogText(kHeightWithoutBrowser)
{
    // Qt takes a new modality only at the next show, so it is set here, before the dialog can
    // appear.
    setWindowModality(Qt::ApplicationModal);
    setObjectName(name);
    BuildBody();
    information_dialog::ApplyStyling(*this);
}

KiteSmallInformationDialog::~KiteSmallInformationDialog() = default;

void KiteSmallInformationDialog::BuildBody()
{
    KiteFrame *body = GetDialogContentFrame();
    m_bodyLayout = new QVBoxLayout(body);
    m_bodyLayout->setContentsMargins(24, 16, 24, 0);
    m_bodyLayout->setSpacing(0);
    // Equal stretches above and below take any extra height, since the text frame has a fixed one.
    m_bodyLayout->addStretch();
    m_textFrame = new KiteFrame(body);
    m_textFrame->setFixedHeight(kTextFrameHeight);
    m_bodyLayout->addWidget(m_textFrame, 0, Qt::AlignVCenter);
    m_bodyLayout->addStretch();

    auto *textLayout = new QVBoxLayout(m_textFrame);
    textLayout->setContentsMargins(0, 0, 0, 0);
    m_textBrowser = new KiteTextBrowser(m_textFrame);
    m_textBrowser->setObjectName(QStringLiteral("small_dialog_text_browser"));
    m_textBrowser->SetBaseFont(14, QFont::Medium, true);
    m_textBrowser->SetTextWidth(kTextWidth, true);
    textLayout->addWidget(m_textBrowser, 0, Qt::AlignVCenter);
    // The browser itself opens web links (once, http and https only); here they are only logged.
    connect(m_textBrowser, &QTextBrowser::anchorClicked, this,
            &KiteSmallInformationDialog::OnLinkClicked);

    SetBottomButtonMargins(16, 24);
    SetContentFixedWidth(kContentWidth);
}

void KiteSmallInformationDialog::SetInformationText(const QString &key,
                                                    const QList<QString> &arguments)
{
    ReplaceInformationText(key, arguments);
}

void KiteSmallInformationDialog::SetContextMenuDisabled(bool disabled)
{
    if (m_textBrowser)
        m_textBrowser->SetContextMenuDisabled(disabled);
}

void KiteSmallInformationDialog::SetLeftButtonDisplayStyle(InformationDialogLeftButtonStyle style)
{
    information_dialog::StyleLeftButton(*this, style);
}

void KiteSmallInformationDialog::OnLinkClicked(const QUrl &url)
{
    qDebug().noquote() << "link cliked:" << url.toString();
}

void KiteSmallInformationDialog::resizeEvent(QResizeEvent *event)
{
    KiteBlockingDialog::resizeEvent(event);
    information_dialog::SpreadButtons(*this);
}

void KiteSmallInformationDialog::showEvent(QShowEvent *event)
{
    KiteBlockingDialog::showEvent(event);
    // Buttons changed while the dialog was hidden need not have caused a resize, so the spread is
    // redone on each show.
    information_dialog::SpreadButtons(*this);
}

} // namespace kite_components
