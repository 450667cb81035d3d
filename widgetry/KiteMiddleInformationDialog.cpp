#include "KiteMiddleInformationDialog.h"

#include "KiteFrame.h"
#include "KiteTextBrowser.h"

#include <QDebug>
#include <QUrl>
#include <QVBoxLayout>

namespace kite_components {

namespace {

constexpr int kTextWidth = 480;
constexpr int kHeightWithoutBrowser = 120;

} // namespace

KiteMiddleInformationDialog::KiteMiddleInformationDialog(const QString &name, QWidget *parent)
    : KiteDialog(name, parent)
    , InformationDialogText(kHeightWithoutBrowser)
{
    setWindowModality(Qt::ApplicationModal);
    setObjectName(name);
    BuildBody();
    information_dialog::ApplyStyling(*this);
}

KiteMiddleInformationDialog::~KiteMiddleInformationDialog() = default;

void KiteMiddleInformationDialog::BuildBody()
{
    KiteFrame *body = GetDialogContentFrame();
    m_bodyLayout = new QVBoxLayout(body);
    m_bodyLayout->setContentsMargins(24, 16, 24, 0);
    m_bodyLayout->addStretch();
    auto *textFrame = new KiteFrame(body);
    auto *textLayout = new QVBoxLayout(textFrame);
    textLayout->setContentsMargins(0, 0, 0, 0);
    m_textBrowser = new KiteTextBrowser(textFrame);
    m_textBrowser->setObjectName(QStringLiteral("middle_dialog_text_browser"));
    m_textBrowser->SetBaseFont(14, QFont::Medium, true);
    m_textBrowser->SetTextWidth(kTextWidth, true);
    // The text is laid out, and its height fixed, at this width; a narrower browser would wrap
    // it onto more lines than the height leaves room for and cut off the end.
    m_textBrowser->setMinimumWidth(kTextWidth);
    textLayout->addWidget(m_textBrowser, 0, Qt::AlignVCenter);
    m_bodyLayout->addWidget(textFrame, 0, Qt::AlignVCenter);
    m_bodyLayout->addStretch();
    // The browser itself opens web links (once, http and https only); here they are only logged.
    connect(m_textBrowser, &QTextBrowser::anchorClicked, this,
            &KiteMiddleInformationDialog::OnLinkClicked);

    SetBottomButtonMargins(20, 20);
}

void KiteMiddleInformationDialog::SetInformationText(const QString &key)
{
    ReplaceInformationText(key, {});
}

void KiteMiddleInformationDialog::SetLeftButtonDisplayStyle(InformationDialogLeftButtonStyle style)
{
    information_dialog::StyleLeftButton(*this, style);
}

void KiteMiddleInformationDialog::OnLinkClicked(const QUrl &url)
{
    qDebug().noquote() << "link clicked:" << url.toString();
}

void KiteMiddleInformationDialog::resizeEvent(QResizeEvent *event)
{
    KiteDialog::resizeEvent(event);
    information_dialog::SpreadButtons(*this);
}

void KiteMiddleInformationDialog::showEvent(QShowEvent *event)
{
    KiteDialog::showEvent(event);
    information_dialog::SpreadButtons(*this);
}

} // namespace kite_components
