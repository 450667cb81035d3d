/*
 * Uses a child label as the placeholder of a line edit and decides when it shows. Two paths drive
 * its visibility: text changes, and input method events, since composing alone does not alter
 * text(). Font and size changes both end in PlacePlaceholder, which puts the label at its margins
 * and centres it vertically. A paste shortcut is announced by a signal before the base class acts
 * on it.
 */
#include "KiteLineEdit.h"

#include "KiteLabel.h"
#include "KiteStyleManager.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>

namespace kite_components {

namespace {

QString editStyleSheet(const QString &color)
{
    return QStringLiteral("QLineEdit {    border: none;    background: transparent;    "
                          "padding: 0px;    color: %1;}")
        .arg(color);
}

} // namespace

KiteLineEdit::KiteLineEdit(QWidget *parent) : QLineEdit(parent)
{
    setFrame(false);
    setStyleSheet(QStringLiteral("QLineEdit {    border: none;    background: transparent;    "
                                 "padding: 0px;    color:white;}"));
    setAttribute(Qt::WA_InputMethodEnabled);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QLineEdit::textChanged, this, &KiteLineEdit::OnTextChanged);

    m_placeholderLabel = new KiteLabel(this);
    // Lets presses on the placeholder fall through to the edit, so a click there still places the
    // cursor.
    m_placeholderLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_placeholderLabel->SetTextColorParams(QStringLiteral("#FFFFFF"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void KiteLineEdit::SetBaseFont(const QFont &font)
{
    QFont adjusted = font;
    adjusted.setHintingPreference(QFont::PreferNoHinting);
    KiteStyleManager::Instance()->ApplyLanguageFamily(adjusted);
    // A family the system lacks measures as nothing; fall back to one that is usually there.
    if (QFontMetrics(adjusted).averageCharWidth() <= 1)
        adjusted.setFamily(QStringLiteral("Microsoft YaHei"));
    setFont(adjusted);
    // The label gets the caller's font, not the adjusted copy, since it keeps a base and an
    // adjusted font of its own.
    m_placeholderLabel->SetBaseFont(font);
    PlacePlaceholder();
}

void KiteLineEdit::SetBaseFont(int pixelSize, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    SetBaseFont(font);
}

void KiteLineEdit::SetPlaceholderText(const QString &key)
{
    // Goes to the label and not to QLineEdit::setPlaceholderText, so the edit's own
    // placeholderText() is unaffected.
    m_placeholderLabel->SetText(key);
}

void KiteLineEdit::SetPlaceholderTextColorParam(const QString &color)
{
    m_placeholderLabel->SetTextColorParams(color);
}

void KiteLineEdit::SetPlaceholderTextMargins(const QMargins &margins)
{
    // Only stored here; the label moves at the next resize or font change, when PlacePlaceholder
    // runs.
    m_placeholderMargins = margins;
}

void KiteLineEdit::SetTextColorParam(const QString &color)
{
    // setStyleSheet replaces the whole sheet, so the border, background and padding rules have to
    // be sent again along with the colour.
    setStyleSheet(editStyleSheet(color));
}

void KiteLineEdit::PlacePlaceholder()
{
    // With zero margins, an edit 30 high and a label 18 high give x = 2 and y = (30 - 18) / 2 = 6.
    m_placeholderLabel->move(m_placeholderMargins.left() + 2,
                             m_placeholderMargins.top()
                                 + (height() - m_placeholderLabel->height()) / 2);
}

void KiteLineEdit::OnTextChanged(const QString &text)
{
    m_placeholderLabel->setVisible(text.isEmpty());
}

void KiteLineEdit::keyPressEvent(QKeyEvent *event)
{
    // Emitted ahead of the base class, so directly connected slots finish before the clipboard
    // text goes in.
    if (event->matches(QKeySequence::Paste))
        emit SignalBeforePaste();
    QLineEdit::keyPressEvent(event);
}

void KiteLineEdit::keyReleaseEvent(QKeyEvent *event)
{
    QLineEdit::keyReleaseEvent(event);
    // The owner listens for releases too (for instance to submit on a key of its own).
    event->ignore();
}

void KiteLineEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    emit SignalFocusIn();
}

void KiteLineEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    m_placeholderLabel->setFixedWidth(width());
    PlacePlaceholder();
}

void KiteLineEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString pasteText = QLineEdit::tr("&Paste");
    const QList<QAction *> actions = menu->actions();
    for (QAction *action : actions) {
        if (!action->text().contains(pasteText))
            continue;
        // Every connection of the action to the edit goes, so the paste runs exactly once,
        // after the announcement.
        disconnect(action, nullptr, this, nullptr);
        connect(action, &QAction::triggered, this, &KiteLineEdit::SignalBeforePaste);
        connect(action, &QAction::triggered, this, &QLineEdit::paste);
        break;
    }
    menu->popup(event->globalPos());
}

void KiteLineEdit::inputMethodEvent(QInputMethodEvent *event)
{
    // The base class runs first, because a commit changes text() there and the test below needs
    // the result. Cancelling a composition in an empty edit brings the placeholder back.
    QLineEdit::inputMethodEvent(event);
    // The pre-edit string is not part of text(), so the placeholder would overlap it.
    m_placeholderLabel->setVisible(event->preeditString().isEmpty() && text().isEmpty());
}

} // namespace kite_components
