/*
 * Assembles a document from translated pieces and keeps the widget as tall as the laid-out text.
 * SetText starts a new main text and drops the stored fragments; InsertText and InsertAnchor store
 * a fragment and render it at once, through the same functions that onLanguageChanged later
 * replays. Each render ends in FixHeightToLayout, which stores the result of CalcTextLayout in
 * m_layoutHeight. Painting and mouse handling both derive their vertical shift from that stored
 * height, so it has to be measured again after a change that affects the layout.
 */
#include "KiteTextBrowser.h"

#include "KiteStyleManager.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QDebug>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QUrl>

#include <algorithm>

namespace kite_components {

namespace {

// Floor for the result of CalcTextLayout, so an empty text or a missing document still yields a
// usable height.
constexpr int kMinimumHeight = 16;
// Equals Qt::AlignVCenter | Qt::AlignHCenter (0x80 | 0x04). The initial m_forceAlignment of 999999
// lies above it and so selects the automatic choice in CalcTextLayout.
constexpr int kMaxForcedAlignment = 0x84;

// Texts come from translations and servers: only web addresses may reach the desktop.
bool isWebLink(const QUrl &url)
{
    // A url without a scheme, such as a relative path, gives an empty string here and is refused.
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QFont languageFont(const QFont &base)
{
    // Works on a copy: m_baseFont stays as SetBaseFont left it, so each language change starts
    // from the same base and not from the result for the previous language.
    QFont font = base;
    font.setHintingPreference(QFont::PreferNoHinting);
    KiteStyleManager::Instance()->ApplyLanguageFamily(font);
    return font;
}

} // namespace

KiteTextBrowser::KiteTextBrowser(QWidget *parent)
    : QTextBrowser(parent), AutoTranslationBase(this)
{
    qRegisterMetaType<InsertFragment>("kite_components::InsertFragment");
    qRegisterMetaType<AnchorFragment>("kite_components::AnchorFragment");
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse
                            | Qt::LinksAccessibleByKeyboard);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setContextMenuPolicy(Qt::NoContextMenu);
    setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; border: none; }"));

    // The widget owns the document. m_document is a QPointer and turns null if the document is
    // deleted, which is what the null checks in the other methods test.
    m_document = new QTextDocument(this);
    m_document->setIndentWidth(17.0);
    setViewportMargins(0, 0, 0, 0);
    m_document->setDocumentMargin(0);
    setDocument(m_document);

    // Links never go through QTextBrowser's own opening: our handler is the one place that
    // opens them, so a click opens a link once and only web links are opened at all.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &KiteTextBrowser::OnAnchorClicked);
}

KiteTextBrowser::~KiteTextBrowser() = default;

void KiteTextBrowser::SetText(const QString &key, const QList<QString> &arguments)
{
    // The key must be stored first, because reTranslationText reads it back through getTr()
    // without arguments. The fragments are cleared so that the next language change does not
    // append the runs of the old text again.
    setTrKey(key, arguments);
    m_fragments.clear();
    reTranslationText();
}

void KiteTextBrowser::InsertText(const QString &key, const QString &color,
                                 const QList<QString> &arguments)
{
    const InsertFragment fragment{key, arguments, color};
    // Keeps the key and arguments, not the translated text, so that the run can be translated
    // again. Both fragment types share this one list, whose order is the order in which a language
    // change appends them.
    m_fragments.append(QVariant::fromValue(fragment));
    reTranslationInsertText(fragment);
}

void KiteTextBrowser::InsertAnchor(const QString &key, const QString &href, const QString &color,
                                   bool underline, const QList<QString> &arguments)
{
    const AnchorFragment fragment{key, arguments, href, color, underline};
    m_fragments.append(QVariant::fromValue(fragment));
    reTranslationAnchorText(fragment);
}

void KiteTextBrowser::SetTextColor(const QString &color)
{
    m_textColor = color;
    if (!m_document)
        return;
    QTextCursor cursor(m_document);
    // Covers the whole document, so runs and links inserted earlier take this colour too, until a
    // language change rebuilds them with their own. Merging touches the foreground alone and
    // leaves fonts and link targets as they are.
    cursor.select(QTextCursor::Document);
    QTextCharFormat format;
    format.setForeground(QBrush(QColor(color), Qt::SolidPattern));
    cursor.mergeCharFormat(format);
}

void KiteTextBrowser::SetBaseFont(int pixelSize, QFont::Weight weight, bool relayout)
{
    // Starts from a fresh font so that nothing set by an earlier call carries over.
    m_baseFont = QFont();
    m_baseFont.setPixelSize(pixelSize);
    m_baseFont.setWeight(weight);
    m_baseFont.setHintingPreference(QFont::PreferNoHinting);
    KiteStyleManager::Instance()->ApplyLanguageFamily(m_baseFont);
    m_font = m_baseFont;
    // The default font affects only text without an explicit font. Runs already rendered carry the
    // m_font of the time they were inserted and pick up a new one when they are rendered again.
    if (m_document)
        m_document->setDefaultFont(m_font);
    // Without relayout the stored height stays as it was, so several settings can be changed for a
    // single measurement. With it, only m_layoutHeight is updated; the widget's own height is not
    // touched here.
    if (relayout)
        m_layoutHeight = CalcTextLayout();
}

void KiteTextBrowser::SetTextWidth(int width, bool relayout)
{
    // -1 means that no width is set: CalcTextLayout then keeps the width chosen by adjustSize and
    // treats the text as fitting.
    m_textWidth = width;
    if (relayout)
        m_layoutHeight = CalcTextLayout();
}

void KiteTextBrowser::SetForceAlignment(int alignment)
{
    if (alignment == m_forceAlignment)
        return;
    m_forceAlignment = alignment;
    // The alignment is put into the document inside CalcTextLayout, so a new value has no effect
    // until that has run.
    m_layoutHeight = CalcTextLayout();
    updateGeometry();
    update();
}

void KiteTextBrowser::SetContextMenuDisabled(bool disabled)
{
    m_contextMenuDisabled = disabled;
}

int KiteTextBrowser::CalcTextLayout()
{
    if (!m_document)
        return kMinimumHeight;
    const QMargins margins = contentsMargins();
    // Gives the document a width of its own choosing, which lasts only when no text width is set;
    // otherwise m_textWidth replaces it below.
    m_document->adjustSize();
    QAbstractTextDocumentLayout *layout = m_document->documentLayout();
    Q_EMIT layout->update(QRectF(0, 0, 1e9, 1e9));
    (void)layout->documentSize();

    bool overflows = false;
    if (m_textWidth != -1) {
        // A width of -1 switches wrapping off, so idealWidth tells how wide the text would be on
        // unbroken lines. With m_textWidth 300, an ideal width of 420 overflows and the automatic
        // alignment is left; 200 fits and is centred. The real width is restored before the height
        // is measured, or wrapped lines would not be counted.
        m_document->setTextWidth(-1);
        const qreal ideal = m_document->idealWidth();
        m_document->setTextWidth(m_textWidth);
        overflows = ideal > m_textWidth;
    }

    qreal contentHeight = 0;
    const QRectF rootRect = layout->frameBoundingRect(m_document->rootFrame());
    if (rootRect.isValid()) {
        contentHeight = rootRect.height();
    } else {
        // Fallback when the root frame has no valid rectangle: the block heights are added up. A
        // block whose rectangle is invalid counts its lines times the font height, 3 lines of 20
        // giving 60; a block without lines counts as one line of the default font.
        for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next()) {
            const QTextLayout *blockLayout = block.layout();
            if (blockLayout && blockLayout->lineCount() > 0) {
                const QRectF rect = blockLayout->boundingRect();
                contentHeight += rect.isValid()
                                     ? rect.height()
                                     : blockLayout->lineCount()
                                           * QFontMetrics(blockLayout->font()).height();
            } else {
                contentHeight += QFontMetrics(m_document->defaultFont()).height();
            }
        }
    }

    // Applied after measuring: the height is that of the text as it was laid out above.
    QTextOption option = m_document->defaultTextOption();
    if (m_forceAlignment <= kMaxForcedAlignment)
        option.setAlignment(Qt::Alignment(m_forceAlignment));
    else
        option.setAlignment(overflows ? Qt::AlignLeft : Qt::AlignHCenter | Qt::AlignVCenter);
    m_document->setDefaultTextOption(option);

    const qreal total = 2 * m_document->documentMargin() + contentHeight + margins.top()
                        + margins.bottom();
    // The fraction is cut off before the floor applies: 40.7 gives 40, while 9.5 gives 9 and is
    // raised to 16.
    return std::max(kMinimumHeight, int(total));
}

void KiteTextBrowser::AdjustSize()
{
    // Unlike FixHeightToLayout this leaves the widget's fixed height alone, so any difference
    // between the two heights shows up as vertical offset.
    m_layoutHeight = CalcTextLayout();
    updateGeometry();
}

int KiteTextBrowser::GetHeight() const
{
    // The last measured height, not the widget's current one; before the first measurement it is
    // the initial 50.
    return m_layoutHeight;
}

QString KiteTextBrowser::GetText() const
{
    return m_document ? m_document->toPlainText() : toPlainText();
}

QFont KiteTextBrowser::GetFont() const
{
    return m_font;
}

void KiteTextBrowser::onLanguageChanged(const QString &)
{
    if (!m_document)
        return;
    // The font is renewed before the text is rebuilt, since the reTranslation functions write
    // m_font into each run they insert.
    m_font = languageFont(m_baseFont);
    m_document->setDefaultFont(m_font);
    QTextCursor cursor(m_document);
    cursor.select(QTextCursor::Document);
    QTextCharFormat format;
    format.setFont(m_font, QTextCharFormat::FontPropertiesAll);
    cursor.mergeCharFormat(format);
    FixHeightToLayout();
    update();

    // Empties the document and writes the main text, so the fragments must follow it; appended
    // before, they would be wiped out.
    reTranslationText();
    for (const QVariant &fragment : std::as_const(m_fragments)) {
        if (fragment.metaType() == QMetaType::fromType<InsertFragment>())
            reTranslationInsertText(fragment.value<InsertFragment>());
        else if (fragment.metaType() == QMetaType::fromType<AnchorFragment>())
            reTranslationAnchorText(fragment.value<AnchorFragment>());
    }
}

void KiteTextBrowser::paintEvent(QPaintEvent *event)
{
    if (!m_document) {
        QTextBrowser::paintEvent(event);
        return;
    }
    // A scroll area is painted on its viewport, so the painter is opened there. The document is
    // drawn directly, which allows the vertical shift that the base class does not know about.
    QPainter painter(viewport());
    painter.translate(0, VerticalOffset());
    m_document->drawContents(&painter);
}

qreal KiteTextBrowser::VerticalOffset() const
{
    // Half of the spare height: a widget 60 high with 40 of text starts drawing at 10. When the
    // text is taller than the widget the difference is negative and the text starts at the top.
    return std::max(0.0, (height() - m_layoutHeight) * 0.5);
}

// The text is drawn shifted down when centred; the pointer is shifted up by the same amount
// so that a link is hit where it is seen.
template <typename Handler>
void KiteTextBrowser::ForwardShifted(QMouseEvent *event, Handler handler)
{
    const qreal offset = m_document ? VerticalOffset() : 0.0;
    if (offset <= 0.0) {
        handler(event);
        return;
    }
    const QPointF shift(0.0, offset);
    // With an offset of 10, a press at y 25 is handled as y 15, where the document has the text.
    // The global position stays unshifted because it names a real place on the screen.
    QMouseEvent shifted(event->type(), event->position() - shift, event->scenePosition() - shift,
                        event->globalPosition(), event->button(), event->buttons(),
                        event->modifiers(), event->pointingDevice());
    // The handler works on a copy, so the accepted state is carried into it and back again;
    // otherwise the handler's decision to accept or ignore would be lost.
    shifted.setAccepted(event->isAccepted());
    handler(&shifted);
    event->setAccepted(shifted.isAccepted());
}

void KiteTextBrowser::mousePressEvent(QMouseEvent *event)
{
    // Press, move, release and double click all go through the same shift, so that a release is
    // compared with its press in the same coordinates.
    ForwardShifted(event, [this](QMouseEvent *e) { QTextBrowser::mousePressEvent(e); });
}

void KiteTextBrowser::mouseMoveEvent(QMouseEvent *event)
{
    ForwardShifted(event, [this](QMouseEvent *e) { QTextBrowser::mouseMoveEvent(e); });
}

void KiteTextBrowser::mouseReleaseEvent(QMouseEvent *event)
{
    ForwardShifted(event, [this](QMouseEvent *e) { QTextBrowser::mouseReleaseEvent(e); });
}

void KiteTextBrowser::mouseDoubleClickEvent(QMouseEvent *event)
{
    ForwardShifted(event, [this](QMouseEvent *e) { QTextBrowser::mouseDoubleClickEvent(e); });
}

void KiteTextBrowser::contextMenuEvent(QContextMenuEvent *event)
{
    if (m_contextMenuDisabled) {
        // Accepting ends the event here; ignored, it would travel on to the parent widget.
        event->accept();
        return;
    }
    QTextBrowser::contextMenuEvent(event);
}

void KiteTextBrowser::doSetSource(const QUrl &, QTextDocument::ResourceType)
{
    // The content is built from keys; a link never replaces it.
}

void KiteTextBrowser::reTranslationText()
{
    if (!m_document)
        return;
    const QString text = getTr();
    m_document->clear();
    // The insertion runs in one edit block, which must be ended before FixHeightToLayout, because
    // the layout learns of the change when the block closes.
    QTextCursor cursor = EditAtEnd();
    QTextCharFormat format = cursor.charFormat();
    format.setFont(m_font, QTextCharFormat::FontPropertiesAll);
    cursor.mergeCharFormat(format);
    cursor.insertText(text);
    cursor.endEditBlock();
    FixHeightToLayout();
    // The inserted text has no colour of its own yet. During a language change this runs before
    // the fragments are appended, so their colours are not overwritten.
    SetTextColor(m_textColor);
}

void KiteTextBrowser::reTranslationInsertText(const InsertFragment &fragment)
{
    if (!m_document)
        return;
    QTextCursor cursor = EditAtEnd();
    QTextCharFormat format = cursor.charFormat();
    // The format at the end may be that of a link just appended; plain text must not join it.
    format.setAnchor(false);
    format.clearProperty(QTextFormat::AnchorHref);
    format.setFont(m_font, QTextCharFormat::FontPropertiesAll);
    format.setForeground(QBrush(QColor(fragment.color_), Qt::SolidPattern));
    cursor.mergeCharFormat(format);
    cursor.insertText(getTr(fragment.text_key_, fragment.arguments_), format);
    cursor.endEditBlock();
    FixHeightToLayout();
}

void KiteTextBrowser::reTranslationAnchorText(const AnchorFragment &fragment)
{
    if (!m_document)
        return;
    QTextCursor cursor = EditAtEnd();
    QTextCharFormat format = cursor.charFormat();
    // The target travels with the text format and comes back through anchorClicked to
    // OnAnchorClicked.
    format.setAnchorHref(fragment.href_);
    format.setForeground(QBrush(QColor(fragment.color_), Qt::SolidPattern));
    format.setFont(m_font, QTextCharFormat::FontPropertiesAll);
    // Must follow setFont, which with FontPropertiesAll also writes the font's own underline
    // setting and would undo this one.
    format.setFontUnderline(fragment.underline_);
    format.setAnchor(true);
    cursor.insertText(getTr(fragment.text_key_, fragment.arguments_), format);
    cursor.endEditBlock();
    FixHeightToLayout();
}

QTextCursor KiteTextBrowser::EditAtEnd() const
{
    QTextCursor cursor(m_document);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    return cursor;
}

void KiteTextBrowser::FixHeightToLayout()
{
    m_layoutHeight = CalcTextLayout();
    // Sets both minimum and maximum height, so a layout cannot stretch the widget and
    // VerticalOffset is 0 until something sets another height.
    setFixedHeight(m_layoutHeight);
    updateGeometry();
}

void KiteTextBrowser::OnAnchorClicked(const QUrl &url)
{
    qDebug().noquote() << "link cliked:" << url.toString();
    // A mailto: or file: target ends here with a log entry that gives only its scheme.
    if (!isWebLink(url)) {
        qInfo().noquote() << "KiteTextBrowser: link not opened, scheme is not http or https:"
                          << url.scheme();
        return;
    }
    QDesktopServices::openUrl(url);
}

} // namespace kite_components
