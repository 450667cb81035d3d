/*
 * Joins a text field and an icon button in one horizontal row so that callers can treat the pair
 * as a single widget. The constructor builds both children and relays their signals outward as
 * this widget's own. After that the setters keep no state here: each hands its value to the line
 * edit, the button or the layout, and text() reads straight back from the line edit.
 */
#include "KiteIconLineEdit.h"

#include "KiteIconButton.h"
#include "KiteLineEditOld.h"

#include <QHBoxLayout>

namespace kite_components {

KiteIconLineEdit::KiteIconLineEdit(QWidget *parent) : KiteFrame(parent)
{
    // With this set, an outer layout places the widget by its full rectangle and not by the
    // smaller layout rectangle that some styles define.
    setAttribute(Qt::WA_LayoutUsesWidgetRect);
    m_lineEdit = new KiteLineEditOld(this);
    m_iconButton = new KiteIconButton(this);
    m_iconButton->SetBackgroundColorParams(QStringLiteral("transparent"));

    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    // Stretch 1 against 0 gives all spare width to the text field, while the button keeps its own
    // size.
    m_layout->addWidget(m_lineEdit, 1);
    m_layout->addWidget(m_iconButton, 0);

    // Signals are connected straight to signals, so no slots are needed. As in QLineEdit,
    // textChanged also follows setText(), while textEdited reports user edits alone.
    connect(m_lineEdit, &QLineEdit::textChanged, this, &KiteIconLineEdit::textChanged);
    connect(m_lineEdit, &QLineEdit::textEdited, this, &KiteIconLineEdit::textEdited);
    connect(m_lineEdit, &QLineEdit::returnPressed, this, &KiteIconLineEdit::returnPressed);
    connect(m_iconButton, &QPushButton::clicked, this, &KiteIconLineEdit::iconClicked);
}

void KiteIconLineEdit::SetBaseFont(const QFont &font)
{
    m_lineEdit->setFont(font);
}

void KiteIconLineEdit::SetBaseFont(int pixelSize, QFont::Weight weight)
{
    m_lineEdit->SetBaseFont(pixelSize, weight);
}

void KiteIconLineEdit::SetTextColorParams(const QString &color)
{
    m_lineEdit->SetTextColorParams(color);
}

void KiteIconLineEdit::SetPlaceholderColorParams(const QString &color)
{
    m_lineEdit->SetPlaceholderColorParams(color);
}

void KiteIconLineEdit::SetTextPadding(const QMargins &padding)
{
    m_lineEdit->SetTextPadding(padding);
}

void KiteIconLineEdit::SetTextPadding(int left, int top, int right, int bottom)
{
    m_lineEdit->SetTextPadding(left, top, right, bottom);
}

void KiteIconLineEdit::SetContextMenuEnabled(bool enabled)
{
    m_lineEdit->SetContextMenuEnabled(enabled);
}

void KiteIconLineEdit::setAlignment(Qt::Alignment alignment)
{
    m_lineEdit->setAlignment(alignment);
}

void KiteIconLineEdit::setEchoMode(QLineEdit::EchoMode mode)
{
    m_lineEdit->setEchoMode(mode);
}

void KiteIconLineEdit::setMaxLength(int length)
{
    m_lineEdit->setMaxLength(length);
}

void KiteIconLineEdit::setPlaceholderText(const QString &text)
{
    m_lineEdit->setPlaceholderText(text);
}

void KiteIconLineEdit::setReadOnly(bool readOnly)
{
    m_lineEdit->setReadOnly(readOnly);
}

void KiteIconLineEdit::setText(const QString &text)
{
    m_lineEdit->setText(text);
}

void KiteIconLineEdit::setValidator(const QValidator *validator)
{
    // QLineEdit takes no ownership of the validator, so the caller must keep it alive; null
    // removes the current one.
    m_lineEdit->setValidator(validator);
}

QString KiteIconLineEdit::text() const
{
    return m_lineEdit->text();
}

void KiteIconLineEdit::SetIconParams(const IconParams &params)
{
    m_iconButton->SetIconParams(params);
}

void KiteIconLineEdit::SetIconParams(const KiteButton::StateMap &states, const IconParams &params)
{
    m_iconButton->SetIconParams(states, params);
}

void KiteIconLineEdit::SetIconSize(const QSize &size)
{
    // The picture and the button get the same size, so a 20 x 20 icon has a 20 x 20 click area
    // with no room around it.
    m_iconButton->SetBaseIconSize(size);
    m_iconButton->setFixedSize(size);
}

void KiteIconLineEdit::SetIconSpacing(int spacing)
{
    m_layout->setSpacing(spacing);
}

void KiteIconLineEdit::SetLayoutMargins(const QMargins &margins)
{
    m_layout->setContentsMargins(margins);
}

void KiteIconLineEdit::SetLayoutMargins(int left, int top, int right, int bottom)
{
    m_layout->setContentsMargins(left, top, right, bottom);
}

} // namespace kite_components
