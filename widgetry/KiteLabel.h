/*
 * Declares a label that keeps derived state, such as an adjusted font and a cached size hint,
 * beside the values callers set. Layouts are given the cached hint through sizeHint(), so a change
 * of content reaches them once that value has been renewed. Separate virtual methods for the size,
 * the plate, the text and the icon let a subclass replace one step and keep the rest. A language
 * change enters through onLanguageChanged, and rotation depends on a timer whose presence marks
 * the label as spinning.
 */
#pragma once

#include "AutoTranslationBase.h"
#include "BorderRadiusParams.h"
#include "IconParams.h"
#include "widgetry_global.h"

#include <QImage>
#include <QLabel>
#include <QMargins>
#include <QPointer>
#include <QTimer>

namespace kite_components {

// The widget set's label: a translated text (key plus arguments, re-translated on every
// language change) or an icon built from IconParams, over an optional plate with a border and
// per-corner radii. It sizes itself from its content and can wrap, elide and spin.
class WIDGETRY_EXPORT KiteLabel : public QLabel, public AutoTranslationBase
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteLabel)

public:
    explicit KiteLabel(QWidget *parent = nullptr);
    ~KiteLabel() override;

    // The default argument of a virtual method comes from the static type of the caller's pointer,
    // so an override should repeat the same empty list.
    virtual void SetText(const QString &key, const QList<QString> &arguments = {});
    // Reads back what QLabel holds, which need not be the key passed to SetText.
    Q_INVOKABLE QString GetText() const { return text(); }
    Q_INVOKABLE QFont GetFont() const { return m_adjustedFont; }

    void SetBaseFont(const QFont &font);
    void SetBaseFont(int pixelSize, QFont::Weight weight);
    void setFixedFontFamily(const QString &language);
    // A family that wins over the language's one (empty: follow the language again).
    void SetPinnedFamily(const QString &family);
    QString PinnedFamily() const { return m_pinnedFamily; }

    void SetTextColorParams(const QString &color);
    QString GetTextColorParams() const { return m_textColorParams; }
    void SetBackgroundColorParams(const QString &color);
    void SetBorderColorParams(const QString &color);
    void SetTextElideMode(Qt::TextElideMode mode);

    void SetBorderWidth(int width);
    void SetBorderRadiusParams(const BorderRadiusParams &radius);
    // Differs from QWidget::setContentsMargins only in case and does not override it, so a call in
    // lower case goes to the base class and bypasses this one. The same holds for SetText,
    // SetWordWrap, SetFixedSize and SetFixedWidth.
    void SetContentsMargins(int left, int top, int right, int bottom);
    void SetContentsMargins(const QMargins &margins);
    void SetContentsPaddings(int left, int top, int right, int bottom);
    void SetContentsPaddings(const QMargins &paddings);
    void SetMaxWidth(int width);
    void SetWordWrap(bool wrap);
    void SetIsParagraghMode(bool paragraph);
    void SetFixedSize(const QSize &size);
    void SetFixedWidth(int width);
    // Only stores the value and schedules no repaint; call UpdatePaintParams() afterwards if the
    // label should be painted again. The two setters below behave the same way.
    void SetDrawTextOffSet(float offset) { m_textOffset = offset; }
    void SetFixAlignLeft(bool left) { m_fixAlignLeft = left; }
    void SetIconBorderWidth(int width) { m_iconBorderWidth = width; }

    void SetIconParams(const IconParams &params);
    void SetIconPath(const QString &path);
    void SetBaseIconSize(const QSize &size);
    void SetBaseIconSize(int width, int height);
    void SetIconImage(const QImage &image);
    void SetIconRound(bool round);
    void SetAsyncLoadIcon(bool async);
    void SetRotate(bool on);
    // Accepted for the callers that set them; they have no visible effect on the label (the
    // first two only rebuild the icon).
    void SetIconOpacity(double opacity);
    void SetIconNeedStroke(bool stroke);
    void SetFontNormalized(bool normalized) { m_fontNormalized = normalized; }
    void SetFontSizeTypeChangeAware(bool aware) { m_fontSizeTypeChangeAware = aware; }

    bool IsIcon() const;
    bool IsTextWrapped() const { return m_textWrapped; }
    bool IsTextDisplayFull() const { return m_textDisplayFull; }
    QSize GetBaseIconSize() const { return m_baseIconSize; }
    // QImage is implicitly shared, so returning it by value copies no pixels until one side is
    // modified.
    QImage GetIconImage() const { return m_iconImage; }
    double GetRotateAngle() const { return m_rotateAngle; }
    float GetDrawTextOffSet() const { return m_textOffset; }
    // Derived from the pointer alone, so m_rotateTimer has to be null whenever the label is not
    // spinning; a stopped timer left in the field would still count as rotating.
    bool IsRotating() const { return m_rotateTimer != nullptr; }
    // Schedules a repaint through the event loop, where several calls in a row merge into one. The
    // size hint is left as it is.
    void UpdatePaintParams() { update(); }

    void onLanguageChanged(const QString &language) override;
    // Computes nothing, so it is cheap for layouts to ask; it reads 0 x 0 until a size has been
    // stored.
    QSize sizeHint() const override { return m_sizeHint; }

signals:
    void SignalSizeHintChanged();
    void SignalMinimumSizeHintChanged();

public slots:
    void OnSizeHintChanged();
    void OnRotateTimeout();

protected:
    virtual QSize CalculateSizeHint();
    virtual void KcDrawBorderBackground(QPainter &painter);
    virtual void KcDrawText(QPainter &painter);
    virtual void KcDrawIcon(QPainter &painter);

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

    void AdjustFont();
    void AdjustSizeHint();
    void AdjustOffsetValue(const QString &language);
    void UpdateIconParams();

private:
    void reTranslationText();
    QRect innerRect() const;

    QFont m_baseFont;
    QFont m_adjustedFont;
    QMargins m_paddings;
    QSize m_baseIconSize{0, 0};
    QSize m_fixedSize;
    int m_fixedWidth = -1;
    int m_maxWidth = 999999;
    QString m_fixedFontLanguage;
    QString m_pinnedFamily;
    Qt::TextElideMode m_elideMode = Qt::ElideRight;
    int m_borderWidth = 0;
    BorderRadiusParams m_borderRadius;
    QString m_borderColorParams;
    QString m_backgroundColorParams;
    QString m_textColorParams = QStringLiteral("#FFFFFF");
    bool m_iconRound = false;
    int m_iconBorderWidth = 0;
    IconParams m_iconParams;
    bool m_asyncLoadIcon = false;
    int m_iconRequest = -1;
    QImage m_iconImage;
    QSize m_sizeHint{0, 0};
    double m_rotateAngle = 0;
    bool m_wordWrap = false;
    bool m_paragraphMode = false;
    bool m_textWrapped = false;
    QTimer *m_rotateTimer = nullptr;
    float m_textOffset = 0;
    // Starts as true, so a label that has not been measured yet reports its text as fully shown.
    bool m_textDisplayFull = true;
    bool m_fixAlignLeft = false;
    double m_iconOpacity = -1.0;
    bool m_iconNeedStroke = false;
    bool m_fontNormalized = false;
    bool m_fontSizeTypeChangeAware = false;
};

} // namespace kite_components
