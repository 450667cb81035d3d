/*
 * Draws either a text or an icon inside an optional border and background, and keeps its own size
 * in step with what it shows. The icon record decides which of the two it is. Setters that affect
 * size go through AdjustSizeHint(), which measures, stores the result and emits
 * SignalSizeHintChanged, first for the label's own fixed size and then for its owner. Icon changes
 * go through UpdateIconParams(), which builds the image in place or on a worker thread. Painting
 * only uses the font, image and sizes prepared by these steps.
 */
#include "KiteLabel.h"

#include "ColorStrings.h"
#include "KiteDrawing.h"
#include "KiteStyleManager.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace kite_components {

KiteLabel::KiteLabel(QWidget *parent) : QLabel(parent), AutoTranslationBase(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Connected before anything is measured, and ahead of any outside listener. Qt calls slots in
    // connection order, so the label has taken its new size before an owner reacts.
    connect(this, &KiteLabel::SignalSizeHintChanged, this, &KiteLabel::OnSizeHintChanged);
    SetBaseFont(12, QFont::Normal);
    AdjustOffsetValue(KiteStyleManager::Instance()->currentLang());
}

KiteLabel::~KiteLabel() = default;

// The key and arguments are kept, so that a later language change can translate the text again
// without the caller.
void KiteLabel::SetText(const QString &key, const QList<QString> &arguments)
{
    setTrKey(key, arguments);
    reTranslationText();
}

void KiteLabel::reTranslationText()
{
    setText(getTr());
    AdjustSizeHint();
    update();
}

void KiteLabel::SetBaseFont(const QFont &font)
{
    m_baseFont = font;
    AdjustFont();
}

void KiteLabel::SetBaseFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    SetBaseFont(font);
}

void KiteLabel::setFixedFontFamily(const QString &language)
{
    m_fixedFontLanguage = language;
    AdjustFont();
}

void KiteLabel::SetPinnedFamily(const QString &family)
{
    m_pinnedFamily = family;
    AdjustFont();
}

// A pinned family wins over a fixed language, and a fixed language over the current one. The
// result is built from m_baseFont each time, so an earlier family does not linger. An icon label
// skips all this because it draws no text.
void KiteLabel::AdjustFont()
{
    if (IsIcon())
        return;
    const KiteStyleManager *styles = KiteStyleManager::Instance();
    m_adjustedFont = m_baseFont;
    m_adjustedFont.setHintingPreference(QFont::PreferNoHinting);
    if (!m_pinnedFamily.isEmpty())
        styles->ApplyPinnedFamily(m_adjustedFont, m_pinnedFamily);
    else
        styles->ApplyLanguageFamily(m_adjustedFont, m_fixedFontLanguage.isEmpty()
                                                        ? styles->currentLang()
                                                        : m_fixedFontLanguage);
    // An average character width of 1 px or less means the chosen family gives no usable glyph
    // widths, so a named family takes its place. The test has to follow the family choice above.
    if (QFontMetricsF(m_adjustedFont).averageCharWidth() <= 1.0)
        m_adjustedFont.setFamily(QStringLiteral("Microsoft YaHei"));
    setFont(m_adjustedFont);
    AdjustSizeHint();
}

void KiteLabel::AdjustOffsetValue(const QString &language)
{
    // Text in these two languages is drawn one pixel higher; KcDrawText() applies the shift, and
    // the measured size does not include it.
    m_textOffset = (language == QLatin1String("zh_CN") || language == QLatin1String("zh_TW")) ? -1.0f
                                                                                                 : 0.0f;
}

// AdjustFont() comes last so that the translated text is measured again in the new family. It
// reads the current language from the style manager, not from this argument, so the manager must
// already have switched.
void KiteLabel::onLanguageChanged(const QString &language)
{
    reTranslationText();
    AdjustOffsetValue(language);
    AdjustFont();
}

void KiteLabel::SetTextColorParams(const QString &color)
{
    m_textColorParams = color;
    update();
}

void KiteLabel::SetBackgroundColorParams(const QString &color)
{
    m_backgroundColorParams = color;
    update();
}

void KiteLabel::SetBorderColorParams(const QString &color)
{
    m_borderColorParams = color;
    update();
}

void KiteLabel::SetTextElideMode(Qt::TextElideMode mode)
{
    m_elideMode = mode;
    update();
}

void KiteLabel::SetBorderWidth(int width)
{
    m_borderWidth = width;
    AdjustSizeHint();
    update();
}

void KiteLabel::SetBorderRadiusParams(const BorderRadiusParams &radius)
{
    m_borderRadius = radius;
    AdjustSizeHint();
    update();
}

void KiteLabel::SetContentsMargins(int left, int top, int right, int bottom)
{
    setContentsMargins(left, top, right, bottom);
    AdjustSizeHint();
    update();
}

void KiteLabel::SetContentsMargins(const QMargins &margins)
{
    SetContentsMargins(margins.left(), margins.top(), margins.right(), margins.bottom());
}

void KiteLabel::SetContentsPaddings(int left, int top, int right, int bottom)
{
    m_paddings = QMargins(left, top, right, bottom);
    AdjustSizeHint();
    update();
}

void KiteLabel::SetContentsPaddings(const QMargins &paddings)
{
    SetContentsPaddings(paddings.left(), paddings.top(), paddings.right(), paddings.bottom());
}

void KiteLabel::SetMaxWidth(int width)
{
    m_maxWidth = width;
    AdjustSizeHint();
    update();
}

void KiteLabel::SetWordWrap(bool wrap)
{
    m_wordWrap = wrap;
    AdjustSizeHint();
    update();
}

void KiteLabel::SetIsParagraghMode(bool paragraph)
{
    m_paragraphMode = paragraph;
    AdjustSizeHint();
    update();
}

// An invalid size lifts the restriction again, since CalculateSizeHint() only honours a valid one.
void KiteLabel::SetFixedSize(const QSize &size)
{
    m_fixedSize = size;
    AdjustSizeHint();
}

void KiteLabel::SetFixedWidth(int width)
{
    m_fixedWidth = width;
    AdjustSizeHint();
}

// Only the record's image or path counts, not the built m_iconImage. The answer switches font
// handling, measuring, sizing and painting between icon and text.
bool KiteLabel::IsIcon() const
{
    return !m_iconParams.image_.isNull() || !m_iconParams.icon_path_.isEmpty();
}

// A valid size in the record becomes the new base size. Without one, the base size set earlier
// stays and is written into the record by UpdateIconParams().
void KiteLabel::SetIconParams(const IconParams &params)
{
    m_iconParams = params;
    // SetBaseIconSize builds the image, so the image is built once.
    if (params.size_.isValid())
        SetBaseIconSize(params.size_);
    else
        UpdateIconParams();
}

void KiteLabel::SetIconPath(const QString &path)
{
    m_iconParams.icon_path_ = path;
    // SetBaseIconSize builds the image, so the image is built once.
    if (m_iconParams.size_.isValid())
        SetBaseIconSize(m_iconParams.size_);
    else
        UpdateIconParams();
}

void KiteLabel::SetBaseIconSize(const QSize &size)
{
    m_baseIconSize = size;
    UpdateIconParams();
    AdjustSizeHint();
    update();
}

void KiteLabel::SetBaseIconSize(int width, int height)
{
    SetBaseIconSize(QSize(width, height));
}

void KiteLabel::SetIconImage(const QImage &image)
{
    m_iconImage = image;
    AdjustSizeHint();
    UpdateIconParams();
}

void KiteLabel::SetIconRound(bool round)
{
    m_iconRound = round;
    UpdateIconParams();
}

void KiteLabel::SetAsyncLoadIcon(bool async)
{
    m_asyncLoadIcon = async;
    UpdateIconParams();
}

// The label's own size and border width overwrite those in the record before each build, so
// m_baseIconSize has the last word.
void KiteLabel::UpdateIconParams()
{
    m_iconParams.size_ = m_baseIconSize;
    m_iconParams.border_width_ = m_iconBorderWidth;
    if (!m_iconParams.IsValid())
        return;
    if (!m_asyncLoadIcon) {
        m_iconImage = GetImage(m_iconParams);
        update();
        return;
    }
    if (!isVisible())
        return; // the next show starts the build
    // Each build gets a new number, and a result is kept only if its number is still the latest.
    // If build 5 starts while 4 is running and 4 finishes last, 4 no longer matches and is
    // dropped. The record is copied because the worker must not read the label's fields.
    const int request = ++m_iconRequest;
    const IconParams params = m_iconParams;
    const QPointer<KiteLabel> guard(this);
    // The guard is only looked at on the user-interface thread, where the label lives.
    (void)QtConcurrent::run([params, guard, request] {
        const QImage image = GetImage(params);
        PostUiTask([guard, request, image] {
            if (!guard || guard->m_iconRequest != request)
                return; // gone, or a newer request has been made since
            guard->m_iconImage = image;
            guard->update();
        });
    });
}

// Switching on while already turning restarts the angle at 0 but keeps the running timer.
// Switching off also leaves the angle at 0, so the picture returns upright.
void KiteLabel::SetRotate(bool on)
{
    m_rotateAngle = 0;
    update();
    if (on) {
        if (m_rotateTimer)
            return;
        m_rotateTimer = new QTimer(this);
        m_rotateTimer->setInterval(25);
        connect(m_rotateTimer, &QTimer::timeout, this, &KiteLabel::OnRotateTimeout);
        m_rotateTimer->start();
        return;
    }
    if (m_rotateTimer) {
        m_rotateTimer->stop();
        m_rotateTimer->disconnect();
        delete m_rotateTimer;
        m_rotateTimer = nullptr;
    }
}

void KiteLabel::SetIconOpacity(double opacity)
{
    m_iconOpacity = opacity;
    UpdateIconParams();
}

void KiteLabel::SetIconNeedStroke(bool stroke)
{
    m_iconNeedStroke = stroke;
    UpdateIconParams();
}

void KiteLabel::OnRotateTimeout()
{
    // Ten degrees every 25 ms makes a full turn in 36 steps, or 900 ms.
    m_rotateAngle += 10;
    update();
}

QSize KiteLabel::CalculateSizeHint()
{
    // A fixed size is the whole outer size: paddings, border and margins are not added to it.
    if (m_fixedSize.isValid())
        return m_fixedSize;
    QSize size;
    if (IsIcon()) {
        size = m_baseIconSize;
    } else if (m_adjustedFont.pixelSize() <= 0) {
        qInfo() << " adjusted_font_ pixelSize is error";
        size = QSize(0, 0);
    } else {
        const QFontMetricsF metrics(m_adjustedFont);
        const QString shown = text();
        // Glyphs can reach beyond their advance width, so the larger measure is taken and rounded
        // up: 41.2 gives 42. Rounding down could leave the text too little room and get it elided.
        const int w = int(std::ceil(std::max(metrics.boundingRect(shown).width(),
                                             metrics.horizontalAdvance(shown))));
        const int limit = m_fixedWidth >= 0 ? m_fixedWidth : m_maxWidth;
        const QMargins margins = contentsMargins();
        // This is the width left for the text itself. A limit of 200 with a border of 1 and
        // paddings of 8 on both sides leaves 182, and adding the extras back below gives 200
        // again.
        const int free = limit - 2 * m_borderWidth - m_paddings.left() - m_paddings.right()
                         - margins.left() - margins.right();
        // Wrapping happens only when the text is wider than the free width; with no free width at
        // all it is measured as a single line.
        m_textWrapped = m_wordWrap && free > 0 && free < w;
        if (m_textWrapped) {
            // The very tall box leaves width as the only real limit, so the height is that of all
            // the wrapped lines.
            const QRectF box = metrics.boundingRect(QRectF(0, 0, free, 100000), Qt::TextWordWrap, shown);
            size = QSize(free, int(std::ceil(box.height())));
        } else {
            size = QSize(w, KiteStyleManager::GetLineHeight(m_adjustedFont));
        }
    }
    const QMargins margins = contentsMargins();
    size += QSize(m_paddings.left() + m_paddings.right() + 2 * m_borderWidth + margins.left()
                      + margins.right(),
                  m_paddings.top() + m_paddings.bottom() + 2 * m_borderWidth + margins.top()
                      + margins.bottom());
    // The maximum caps the full width, extras included, and a fixed width set by the caller then
    // overrides even that.
    size.setWidth(std::min(size.width(), m_maxWidth));
    if (m_fixedWidth >= 0)
        size.setWidth(m_fixedWidth);
    return size;
}

void KiteLabel::AdjustSizeHint()
{
    // QFont reports a pixel size of -1 when it was set in points, so such a font keeps the
    // previous size.
    if (!IsIcon() && m_adjustedFont.pixelSize() <= 0)
        return;
    QSize size = CalculateSizeHint();
    if (size.width() % 2 != 0)
        size.setWidth(size.width() + 1);
    // No signal is sent for an unchanged size. This ends the loop in which an owner reacts to the
    // signal by setting a width on this label again.
    if (size == m_sizeHint)
        return;
    m_sizeHint = size;
    updateGeometry();
    emit SignalSizeHintChanged();
}

// A text label always gets a fixed height, but its width is fixed only under a Fixed horizontal
// policy; otherwise a layout may make it narrower and the text is elided. An icon label is fixed
// in both directions.
void KiteLabel::OnSizeHintChanged()
{
    if (!IsIcon()) {
        setFixedHeight(m_sizeHint.height());
        if (sizePolicy().horizontalPolicy() == QSizePolicy::Fixed)
            setFixedWidth(m_sizeHint.width());
    } else if (m_sizeHint.isValid()) {
        setFixedSize(m_sizeHint);
    }
}

QRect KiteLabel::innerRect() const
{
    const int b = m_borderWidth;
    // Margins, the full border and the paddings are all taken off, so icon and text stay clear of
    // the border stroke.
    return contentsRect().adjusted(b, b, -b, -b).marginsRemoved(m_paddings);
}

void KiteLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing
                           | QPainter::SmoothPixmapTransform);
    if (m_rotateAngle > 0) {
        const QPointF centre = QRectF(rect()).center() + QPointF(1, 1);
        // Moving the origin to the centre and back makes the rotation turn about the middle and
        // not about the top left corner.
        painter.translate(centre);
        painter.rotate(m_rotateAngle);
        painter.translate(-centre);
    }
    KcDrawBorderBackground(painter);
    const BorderRadiusParams &r = m_borderRadius;
    // Set after the background is drawn, so the rounded clip limits only the icon or the text.
    if (r.top_left_ || r.top_right_ || r.bottom_right_ || r.bottom_left_)
        painter.setClipPath(GetRoundedRectPath(QRectF(contentsRect()), r));
    if (IsIcon())
        KcDrawIcon(painter);
    else
        KcDrawText(painter);
}

void KiteLabel::KcDrawBorderBackground(QPainter &painter)
{
    painter.save();
    // A pen of width 0 would still draw a thin line in Qt, so no border needs no pen at all.
    if (m_borderWidth <= 0) {
        painter.setPen(Qt::NoPen);
    } else {
        const QColor border = ColorStrings::ToColor(m_borderColorParams);
        painter.setPen(QPen(border.isValid() ? border : QColor(Qt::transparent), m_borderWidth));
    }
    const QColor background = ColorStrings::ToColor(m_backgroundColorParams);
    painter.setBrush(background.isValid() ? background : QColor(Qt::transparent));
    // A pen paints half its width on either side of the outline. With a border of 2 the shape
    // moves in by 1 and the stroke fills exactly the outer 2 px.
    const double half = m_borderWidth / 2.0;
    const QRectF shape = QRectF(contentsRect()).adjusted(half, half, -half, -half);
    if (m_iconRound)
        painter.drawEllipse(shape);
    else
        DrawRoundedRect(&painter, shape, m_borderRadius);
    painter.restore();
}

void KiteLabel::KcDrawIcon(QPainter &painter)
{
    if (m_iconImage.isNull())
        return;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.drawImage(QRectF(innerRect()), m_iconImage);
    painter.restore();
}

void KiteLabel::KcDrawText(QPainter &painter)
{
    painter.save();
    const QRect area = innerRect();
    const QColor color = ColorStrings::ToColor(m_textColorParams);
    // A colour that cannot be resolved leaves the pen the painter started with, so the text is
    // still drawn.
    if (color.isValid())
        painter.setPen(color);
    painter.setFont(m_adjustedFont);
    // AlignLeft alone has no vertical part, so the text then starts at the top of the area.
    const Qt::Alignment align = m_fixAlignLeft ? Qt::Alignment(Qt::AlignLeft) : alignment();
    const QRectF moved = QRectF(area).translated(0, m_textOffset);
    const QString shown = text();
    if (m_wordWrap) {
        m_textDisplayFull = true;
        painter.drawText(moved, int(align | Qt::TextWordWrap), shown);
    } else if (m_elideMode == Qt::ElideNone) {
        m_textDisplayFull = true;
        painter.drawText(moved, int(align), shown);
    } else {
        const QString elided = QFontMetrics(m_adjustedFont).elidedText(shown, m_elideMode, area.width());
        // Text counts as fully shown only if eliding left it unchanged. This is settled at paint
        // time because it depends on the width the label really got; the wrapped and unelided
        // cases above always count as full.
        m_textDisplayFull = (elided == shown);
        painter.drawText(moved, int(align), elided);
    }
    painter.restore();
}

void KiteLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    UpdateIconParams();
}

// In asynchronous mode no build starts while the label is hidden, so showing it has to start the
// one that was put off.
void KiteLabel::showEvent(QShowEvent *event)
{
    QLabel::showEvent(event);
    UpdateIconParams();
}

} // namespace kite_components
