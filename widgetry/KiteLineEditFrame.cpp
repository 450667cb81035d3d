/*
 * Assembles a single-line input from an edit and its side widgets, and routes text and focus
 * changes through a few central methods. A text change first passes the byte limit, then refreshes
 * the counter, and is reported at once or after a pause. When the limit cuts the text, the edit is
 * set again and the nested change does the reporting, so m_lastText holds the last accepted text.
 * Focus is steered by an event filter on the whole application, which sees presses outside the
 * frame too. The clear button depends on text, focus, the enabled state and a flag, and is
 * re-evaluated when one of the first three changes.
 */
#include "KiteLineEditFrame.h"

#include "KiteIconButton.h"
#include "KiteLabel.h"
#include "KiteLineEdit.h"
#include "KiteStyleManager.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QTextBoundaryFinder>
#include <QWindow>

namespace kite_components {

namespace {

QString withoutLineFeeds(QString text)
{
    return text.remove(QLatin1Char('\n'));
}

// Counts encoded bytes, not QChars: "é" takes 2, a Chinese character usually 3, and an emoji
// stored as two QChars takes 4.
qsizetype utf8Size(QStringView text)
{
    return text.toUtf8().size();
}

// Tells whether a cut at this position keeps whole characters as the user sees them: a surrogate
// pair, or a letter with its combining mark, is not split. Both ends of the text count as
// boundaries.
bool atCharacterBoundary(const QString &text, qsizetype position)
{
    if (position <= 0 || position >= text.size())
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position);
    return finder.isAtBoundary();
}

// The longest start of text, ending between two characters, that takes at most bytes.
QString fittingStart(const QString &text, qsizetype bytes)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    // toNextBoundary() returns -1 past the end, which stops the loop. For "aé漢" and 3 bytes the
    // starts measure 1, 3 and 6, so "aé" is returned; with no bytes to spend the result is empty.
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        if (utf8Size(QStringView(text).left(next)) > bytes)
            break;
        end = next;
    }
    return text.left(end);
}

bool containsGlobal(const QWidget *widget, const QPoint &global)
{
    // Each widget maps the global point into its own coordinates, so the test works for children
    // at any depth. A null or hidden widget never matches.
    return widget && widget->isVisible() && widget->rect().contains(widget->mapFromGlobal(global));
}

} // namespace

KiteLineEditFrame::KiteLineEditFrame(QWidget *parent) : KiteFrame(parent)
{
    // Has to come first, as the rest of the constructor configures and connects the widgets
    // created there.
    BuildChildren();
    SetBorderRadius(BorderRadiusParams{8, 8, 8, 8});
    SetBorderWidth(1);
    m_leftIconLabel->hide();
    m_lineEdit->setAttribute(Qt::WA_MacShowFocusRect, false);

    connect(m_lineEdit, &QLineEdit::textChanged, this, &KiteLineEditFrame::OnTextChanged);
    connect(m_lineEdit, &KiteLineEdit::SignalBeforePaste, this, &KiteLineEditFrame::SignalBeforePaste);
    connect(m_lineEdit, &KiteLineEdit::SignalFocusIn, this, [this] { SetFocus(true); });
    connect(m_lineEdit, &QLineEdit::returnPressed, this, &KiteLineEditFrame::SignalReturnPressed);

    m_wordCountLabel->hide();
    m_wordCountLabel->SetTextColorParams(QStringLiteral("#ff0000"));
    m_clearButton->SetIconPath(QString());
    m_clearButton->SetBackgroundColorParams({{KiteButton::Hover, Qt::Checked}},
                                            QStringLiteral("transparent"));
    m_clearButton->SetBackgroundColorParams({{KiteButton::Pressed, Qt::Checked}},
                                            QStringLiteral("transparent"));
    m_clearButton->hide();
    connect(m_clearButton, &QPushButton::clicked, this, &KiteLineEditFrame::OnClearButtonClicked);

    // Keeps the vertical margins from BuildChildren, because OnFontSizeChanged adds them to the
    // edit's height, and drops only the horizontal ones.
    m_mainLayout->setContentsMargins(0, m_mainLayout->contentsMargins().top(), 0,
                                     m_mainLayout->contentsMargins().bottom());
    m_mainLayout->setSpacing(4);
    m_delayTimer.setSingleShot(true);
    connect(&m_delayTimer, &QTimer::timeout, this, &KiteLineEditFrame::OnDelayTimerOut);
    // Presses elsewhere in the program never reach this widget's own handlers, so the filter sits
    // on the application. It then sees events of many objects, which is why eventFilter tests the
    // event type first.
    qApp->installEventFilter(this);
}

KiteLineEditFrame::~KiteLineEditFrame()
{
    m_delayTimer.stop();
    m_delayTimer.disconnect();
    // qApp is null once the application object is gone, and a widget destroyed that late has no
    // filter to remove.
    if (qApp)
        qApp->removeEventFilter(this);
}

// The order of the addWidget calls is the order on screen. The children belong to the frame
// through their parent, and the Expanding policy lets the edit take the width the others leave.
void KiteLineEditFrame::BuildChildren()
{
    m_mainLayout = new QHBoxLayout(this);
    m_mainLayout->setObjectName(QStringLiteral("main_layout_"));
    m_mainLayout->setSpacing(8);
    m_mainLayout->setContentsMargins(0, 10, 0, 10);

    m_leftIconLabel = new KiteLabel(this);
    m_leftIconLabel->setObjectName(QStringLiteral("left_icon_label_"));
    m_leftIconLabel->SetText(QString());
    m_mainLayout->addWidget(m_leftIconLabel, 0, Qt::AlignVCenter);

    m_frontCustomFrame = new QFrame(this);
    m_frontCustomFrame->setObjectName(QStringLiteral("front_custom_frame_"));
    m_frontCustomFrame->setFrameShape(QFrame::NoFrame);
    m_frontCustomFrame->setFrameShadow(QFrame::Raised);
    m_frontCustomFrame->setLineWidth(0);
    m_mainLayout->addWidget(m_frontCustomFrame);

    m_lineEdit = new KiteLineEdit(this);
    m_lineEdit->setObjectName(QStringLiteral("line_edit_"));
    m_lineEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_lineEdit->setMinimumSize(0, 30);
    m_lineEdit->setFrame(false);
    m_mainLayout->addWidget(m_lineEdit, 0, Qt::AlignVCenter);

    m_wordCountLabel = new KiteLabel(this);
    m_wordCountLabel->setObjectName(QStringLiteral("word_count_label_"));
    m_wordCountLabel->SetText(QStringLiteral("TextLabel"));
    m_mainLayout->addWidget(m_wordCountLabel, 0, Qt::AlignVCenter);

    m_clearButton = new KiteIconButton(this);
    m_clearButton->setObjectName(QStringLiteral("clear_button_"));
    m_clearButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_clearButton->setMinimumSize(16, 16);
    m_clearButton->setMaximumSize(16, 16);
    m_clearButton->setStyleSheet(QString());
    m_clearButton->SetText(QString());
    m_clearButton->setFlat(true);
    m_mainLayout->addWidget(m_clearButton, 0, Qt::AlignVCenter);

    m_backCustomFrame = new QFrame(this);
    m_backCustomFrame->setObjectName(QStringLiteral("back_custom_frame_"));
    m_backCustomFrame->setFrameShape(QFrame::NoFrame);
    m_backCustomFrame->setFrameShadow(QFrame::Raised);
    m_mainLayout->addWidget(m_backCustomFrame, 0, Qt::AlignVCenter);
}

QLineEdit *KiteLineEditFrame::GetLineEdit() const
{
    return m_lineEdit;
}

void KiteLineEditFrame::SetLeftIconPath(const QString &path)
{
    // Setting a path does not reveal the icon: the constructor hides the label, and
    // SetLeftIconVisible shows it.
    m_leftIconLabel->SetIconPath(path);
}

void KiteLineEditFrame::SetLeftIconVisible(bool visible)
{
    m_leftIconLabel->setVisible(visible);
}

void KiteLineEditFrame::SetText(const QString &text)
{
    m_lineEdit->setText(withoutLineFeeds(text));
}

QString KiteLineEditFrame::GetText() const
{
    return withoutLineFeeds(m_lineEdit->text());
}

void KiteLineEditFrame::SetTextColorParam(const QString &color)
{
    m_lineEdit->SetTextColorParam(color);
}

void KiteLineEditFrame::SetPlaceholderText(const QString &key)
{
    m_lineEdit->SetPlaceholderText(key);
}

void KiteLineEditFrame::SetPlaceholderTextColorParam(const QString &color)
{
    m_lineEdit->SetPlaceholderTextColorParam(color);
}

void KiteLineEditFrame::SetLineEditBaseFont(const QFont &font)
{
    m_editFont = font;
    // Goes through the shared method because a new font also changes the fixed heights of the edit
    // and the frame.
    OnFontSizeChanged();
}

void KiteLineEditFrame::SetLineEditBaseFont(int pixelSize, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    SetLineEditBaseFont(font);
}

void KiteLineEditFrame::SetLayoutContentsMargins(const QMargins &margins)
{
    m_mainLayout->setContentsMargins(margins);
    OnFontSizeChanged();
}

void KiteLineEditFrame::SetLayoutContentsMargins(int left, int top, int right, int bottom)
{
    SetLayoutContentsMargins(QMargins(left, top, right, bottom));
}

void KiteLineEditFrame::SetMaxLength(int length)
{
    m_lineEdit->setMaxLength(length);
    UpdateWordNumber();
    m_wordCountLabel->show();
}

void KiteLineEditFrame::SetMaxLengthUTF8(int bytes)
{
    // Text already in the edit is not cut here; the limit is applied at the next text change. Zero
    // or less turns it off.
    m_byteLimit = bytes;
    // Shown first, so that the refresh can hide the counter again while the text is empty.
    m_wordCountLabel->show();
    UpdateWordNumber();
}

void KiteLineEditFrame::SetWordCountVisible(bool visible)
{
    m_wordCountLabel->setVisible(visible);
}

void KiteLineEditFrame::SetClearButtonVisible(bool visible)
{
    // Only stores the flag; the button follows at the next change of text, focus or enabled state.
    m_clearButtonEnabled = visible;
}

void KiteLineEditFrame::SetCustomFrameClickFocus(bool focus)
{
    m_customFrameClickFocus = focus;
}

void KiteLineEditFrame::EnableDelayTimer(int milliseconds)
{
    m_delayEnabled = true;
    // An interval of zero or less leaves changes reported at once, even though the delay is
    // enabled.
    m_delayInterval = milliseconds;
}

// The focus signals wrap the actual move, so listeners can act on either side of it. Setting the
// focus makes the edit emit SignalFocusIn, which calls this method again; hasFocus() is true by
// then, so the nested call only refreshes the clear button. Losing focus is not checked that way:
// the lost pair is raised even when the edit had no focus.
void KiteLineEditFrame::SetFocus(bool focus)
{
    if (!focus) {
        emit SignalBeforeLostFocus();
        m_lineEdit->clearFocus();
        emit SignalAfterLostFocus();
    } else if (!m_lineEdit->hasFocus()) {
        emit SignalBeforeEditFocus();
        m_lineEdit->setFocus(Qt::OtherFocusReason);
        emit SignalAfterEditFocus();
    }
    UpdateClearButtonVisible();
}

void KiteLineEditFrame::SetTooltip(const KiteArrowTip::UiParams &params)
{
    m_tooltipParams = params;
    // The tip is tied to this frame whatever target the caller filled in.
    m_tooltipParams.target_widget_ = this;
}

void KiteLineEditFrame::SetTooltip(const QString &text, KiteArrowTip::RelativeDirection direction)
{
    KiteArrowTip::UiParams params;
    params.text_ = text;
    params.direction_ = direction;
    SetTooltip(params);
}

void KiteLineEditFrame::OnFontSizeChanged()
{
    // The font goes first, as the line height is read from the font the edit ends up with.
    // setFixedHeight resizes at once, so the sum below uses the new height: margins of 10 and 10
    // around a 24 pixel line give a frame of 44.
    m_lineEdit->SetBaseFont(m_editFont);
    m_lineEdit->setFixedHeight(KiteStyleManager::GetLineHeight(m_lineEdit->font(), false));
    const QMargins margins = m_mainLayout->contentsMargins();
    setFixedHeight(margins.top() + m_lineEdit->height() + margins.bottom());
}

// Cuts an overlong insertion and returns true if it changed the edit. With a limit of 7 and "abcd"
// accepted, inserting "é漢" in the middle gives 9 bytes. Head "ab" and tail "cd" leave 7 - 2 - 2 =
// 3 bytes, enough for "é" but not for "漢", so the edit becomes "abécd" with the cursor at 3.
bool KiteLineEditFrame::FitToByteLimit(const QString &text)
{
    if (m_byteLimit <= 0 || m_fitting || utf8Size(text) <= m_byteLimit)
        return false;
    // What changed since the last accepted text is the inserted middle part (typed, pasted or
    // committed by an input method); only as much of it is kept as fits, in whole characters.
    const QString &before = m_lastText;
    qsizetype prefix = 0;
    const qsizetype shorter = std::min(before.size(), text.size());
    while (prefix < shorter && before.at(prefix) == text.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    // Stopping at shorter - prefix keeps a character from being counted on both sides: going from
    // "aa" to "aaa" gives a prefix of 2 and a suffix of 0, so one "a" is the insertion.
    while (suffix < shorter - prefix
           && before.at(before.size() - 1 - suffix) == text.at(text.size() - 1 - suffix))
        ++suffix;
    // The QChar comparison can stop inside a character, for example between two emoji that share
    // their first surrogate. Stepping back moves the whole character into the inserted part.
    while (prefix > 0 && !atCharacterBoundary(text, prefix))
        --prefix;
    while (suffix > 0 && !atCharacterBoundary(text, text.size() - suffix))
        --suffix;
    const QString head = text.left(prefix);
    const QString tail = text.right(suffix);
    const QString inserted = text.mid(prefix, text.size() - prefix - suffix);
    // Negative when the unchanged ends alone exceed the limit, as after the limit was lowered;
    // nothing of the insertion is kept then.
    const qsizetype room = m_byteLimit - utf8Size(head) - utf8Size(tail);
    const QString kept = room > 0 ? fittingStart(inserted, room) : QString();
    const QString fitted = head + kept + tail;
    // Deleting from a text that is already over the limit inserts nothing, so the shorter text is
    // accepted as it stands.
    if (fitted == text)
        return false;
    // The change below raises a new text change, which passes and reports the kept text.
    m_fitting = true;
    m_lineEdit->setText(fitted);
    // setText leaves the cursor at the end; it belongs right after the kept part, before the tail.
    m_lineEdit->setCursorPosition(int(head.size() + kept.size()));
    m_fitting = false;
    return true;
}

void KiteLineEditFrame::OnTextChanged()
{
    UpdateClearButtonVisible();
    // On true, the nested change raised by the cut has already run the steps below with the fitted
    // text, so doing them again would report it twice.
    if (FitToByteLimit(GetText()))
        return;
    // Stored before anything is emitted, so a slot that edits the text again is compared with the
    // right predecessor.
    m_lastText = GetText();
    UpdateWordNumber();
    if (m_delayEnabled && m_delayInterval > 0) {
        // Each change restarts the wait: with 200 ms, edits at 0 and 100 lead to one report at
        // about 300.
        m_delayTimer.stop();
        m_delayTimer.start(m_delayInterval);
    } else {
        emit SignalTextChanged(GetText());
    }
}

void KiteLineEditFrame::OnClearButtonClicked()
{
    // Clearing raises textChanged, so the counter, the button and the report follow the usual
    // path.
    m_lineEdit->clear();
    m_lineEdit->setFocus(Qt::OtherFocusReason);
}

void KiteLineEditFrame::OnDelayTimerOut()
{
    // Reads the text when the timer fires, so the last state of a burst is what gets reported.
    emit SignalTextChanged(GetText());
}

void KiteLineEditFrame::UpdateWordNumber()
{
    const QString text = GetText();
    if (m_byteLimit <= 0) {
        // Without a byte limit the counter shows QChars left, the unit QLineEdit uses for
        // maxLength().
        m_wordCountLabel->SetText(QString::number(m_lineEdit->maxLength() - text.size()));
        return;
    }
    if (text.isEmpty()) {
        m_wordCountLabel->hide();
        return;
    }
    m_wordCountLabel->show();
    // Half the remaining bytes, rounded up: a limit of 20 with 5 used gives (15 + 1) / 2 = 8, one
    // byte left still shows 1, and a full text shows 0.
    const qint64 left = (qint64(m_byteLimit) - utf8Size(text) + 1) / 2;
    m_wordCountLabel->SetText(QString::number(left));
}

void KiteLineEditFrame::UpdateClearButtonVisible()
{
    const bool show = !m_lineEdit->text().isEmpty() && isEnabled() && m_lineEdit->hasFocus()
                      && m_clearButtonEnabled;
    m_clearButton->setVisible(show);
}

bool KiteLineEditFrame::eventFilter(QObject *watched, QEvent *event)
{
    // The focus can also leave by keyboard or by program, without a press to notice it.
    if (event->type() == QEvent::FocusOut && watched == m_lineEdit)
        UpdateClearButtonVisible();
    // Qt delivers a press to the native window object before routing it to a widget, so matching
    // that object handles it once. Its class is not public, hence the test by name.
    if (event->type() == QEvent::MouseButtonPress && watched->inherits("QWidgetWindow")
        && isVisible() && isEnabled()) {
        // A press in another window (a dialog, a tip or a popup lying over the frame) is
        // outside the frame wherever it lands on the screen.
        const bool ownWindow = watched == window()->windowHandle();
        const QPoint global = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
        // Tested before the whole frame, because the back frame lies inside it and the setting
        // would otherwise have no effect. With the setting off, a press there takes the focus
        // away.
        if (ownWindow && containsGlobal(m_backCustomFrame, global))
            SetFocus(m_customFrameClickFocus);
        else
            SetFocus(ownWindow && containsGlobal(this, global));
    }
    // This override consumes nothing itself, so the press still reaches the widget it was meant
    // for.
    return KiteFrame::eventFilter(watched, event);
}

void KiteLineEditFrame::changeEvent(QEvent *event)
{
    // Also arrives when a parent is enabled or disabled, and isEnabled() already gives the new
    // state.
    if (event->type() == QEvent::EnabledChange)
        UpdateClearButtonVisible();
    KiteFrame::changeEvent(event);
}

void KiteLineEditFrame::enterEvent(QEnterEvent *event)
{
    // A tip that was set is shown while the pointer rests on the frame, as buttons do.
    if (!m_tooltipParams.text_.isEmpty())
        KiteArrowTip::GetInstance()->Show(m_tooltipParams);
    KiteFrame::enterEvent(event);
}

void KiteLineEditFrame::leaveEvent(QEvent *event)
{
    // Uses the same condition as enterEvent, so a frame without a tip does not cancel one that the
    // shared instance shows for another widget.
    if (!m_tooltipParams.text_.isEmpty())
        KiteArrowTip::GetInstance()->CancelShow();
    KiteFrame::leaveEvent(event);
}

} // namespace kite_components
