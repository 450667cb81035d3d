#pragma once

#include "KiteArrowTip.h"
#include "KiteFrame.h"
#include "KiteIconButton.h"
#include "KiteLabel.h"
#include "KiteLineEdit.h"
#include "widgetry_global.h"

#include <QFont>
#include <QMargins>
#include <QPointer>
#include <QTimer>

class QHBoxLayout;
class QLineEdit;

namespace kite_components {


// A composite single-line input: optional left icon, a caller frame, the edit, a remaining
// length counter, a clear button and a second caller frame on a rounded frame. Presses
// anywhere in the program move the focus into or out of the edit; text changes can be
// reported after a pause, and the text can be limited to a number of UTF-8 bytes.
class WIDGETRY_EXPORT KiteLineEditFrame : public KiteFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteLineEditFrame)

public:
    explicit KiteLineEditFrame(QWidget *parent = nullptr);
    ~KiteLineEditFrame() override;

    QLineEdit *GetLineEdit() const;
    QFrame *GetFrontCustomFrame() const { return m_frontCustomFrame; }
    QFrame *GetBackCustomFrame() const { return m_backCustomFrame; }
    KiteLabel *GetLeftIconLabel() const { return m_leftIconLabel; }
    KiteLabel *GetWordCountLabel() const { return m_wordCountLabel; }
    KiteIconButton *GetClearButton() const { return m_clearButton; }

    void SetLeftIconPath(const QString &path);
    void SetLeftIconVisible(bool visible);
    void SetText(const QString &text);
    QString GetText() const;
    void SetTextColorParam(const QString &color);
    void SetPlaceholderText(const QString &key);
    void SetPlaceholderTextColorParam(const QString &color);
    void SetLineEditBaseFont(const QFont &font);
    void SetLineEditBaseFont(int pixelSize, QFont::Weight weight);
    void SetLayoutContentsMargins(const QMargins &margins);
    void SetLayoutContentsMargins(int left, int top, int right, int bottom);
    void SetMaxLength(int length);
    // The limit counts bytes of the UTF-8 form; input is only ever cut between characters.
    void SetMaxLengthUTF8(int bytes);
    void SetWordCountVisible(bool visible);
    void SetClearButtonVisible(bool visible);
    void SetCustomFrameClickFocus(bool focus);
    void EnableDelayTimer(int milliseconds);
    void SetFocus(bool focus);
    void SetTooltip(const KiteArrowTip::UiParams &params);
    void SetTooltip(const QString &text, KiteArrowTip::RelativeDirection direction);
    void SetWarning(bool warning) { m_warning = warning; }
    void SetDefaultBorderColorParams(const QString &color) { m_defaultBorderColor = color; }
    void SetDefaultBackgroundColorParams(const QString &color) { m_defaultBackgroundColor = color; }

    bool IsWarning() const { return m_warning; }
    QString DefaultBorderColorParams() const { return m_defaultBorderColor; }
    QString DefaultBackgroundColorParams() const { return m_defaultBackgroundColor; }

signals:
    void SignalBeforePaste();
    void SignalAfterEditFocus();
    void SignalAfterLostFocus();
    void SignalBeforeEditFocus();
    void SignalBeforeLostFocus();
    void SignalTextChanged(const QString &text);
    void SignalReturnPressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private slots:
    void OnFontSizeChanged();
    void OnTextChanged();
    void OnClearButtonClicked();
    void OnDelayTimerOut();

private:
    void BuildChildren();
    void UpdateWordNumber();
    void UpdateClearButtonVisible();
    bool FitToByteLimit(const QString &text);

    QHBoxLayout *m_mainLayout = nullptr;
    QPointer<KiteLabel> m_leftIconLabel;
    QPointer<QFrame> m_frontCustomFrame;
    QPointer<KiteLineEdit> m_lineEdit;
    QPointer<KiteLabel> m_wordCountLabel;
    QPointer<KiteIconButton> m_clearButton;
    QPointer<QFrame> m_backCustomFrame;
    bool m_clearButtonEnabled = true;
    QFont m_editFont;
    bool m_warning = false;
    int m_delayInterval = 200;
    bool m_delayEnabled = false;
    QTimer m_delayTimer;
    bool m_customFrameClickFocus = true;
    int m_byteLimit = 0;
    QString m_lastText;
    QString m_defaultBorderColor = QStringLiteral("#1F1F29");
    QString m_defaultBackgroundColor = QStringLiteral("#3E3F51");
    KiteArrowTip::UiParams m_tooltipParams;
    bool m_fitting = false;
};

} // namespace kite_components
