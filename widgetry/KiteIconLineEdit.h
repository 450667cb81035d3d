/*
 * Offers one interface over two child widgets, a text field and an icon button, that share a
 * frame. Settings go in through the forwarding methods, while edits and clicks come out as the
 * four signals. The two getters give direct access to the children for settings that are not
 * forwarded.
 */
#pragma once

#include "IconParams.h"
#include "KiteButton.h"
#include "KiteFrame.h"
#include "KiteIconButton.h"
#include "KiteLineEditOld.h"
#include "widgetry_global.h"

#include <QLineEdit>
#include <QPointer>

class QHBoxLayout;
class QValidator;

namespace kite_components {


// A self-painted line edit with a clickable icon beside it, used as one widget.
class WIDGETRY_EXPORT KiteIconLineEdit : public KiteFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteIconLineEdit)

public:
    explicit KiteIconLineEdit(QWidget *parent = nullptr);
    ~KiteIconLineEdit() override = default;

    // The child still belongs to this widget, so callers may configure it but must not delete it.
    KiteLineEditOld *GetLineEdit() const { return m_lineEdit; }
    KiteIconButton *GetIconButton() const { return m_iconButton; }

    void SetBaseFont(const QFont &font);
    void SetBaseFont(int pixelSize, QFont::Weight weight);
    void SetTextColorParams(const QString &color);
    void SetPlaceholderColorParams(const QString &color);
    void SetTextPadding(const QMargins &padding);
    void SetTextPadding(int left, int top, int right, int bottom);
    void SetContextMenuEnabled(bool enabled);

    void setAlignment(Qt::Alignment alignment);
    void setEchoMode(QLineEdit::EchoMode mode);
    void setMaxLength(int length);
    void setPlaceholderText(const QString &text);
    void setReadOnly(bool readOnly);
    void setText(const QString &text);
    void setValidator(const QValidator *validator);
    QString text() const;

    void SetIconParams(const IconParams &params);
    void SetIconParams(const KiteButton::StateMap &states, const IconParams &params);
    void SetIconSize(const QSize &size);
    void SetIconSpacing(int spacing);
    void SetLayoutMargins(const QMargins &margins);
    void SetLayoutMargins(int left, int top, int right, int bottom);

signals:
    void textChanged(const QString &text);
    void textEdited(const QString &text);
    void returnPressed();
    void iconClicked();

private:
    // A QPointer turns null by itself if its child is destroyed first. It does not own the child,
    // whose Qt parent deletes it.
    QPointer<KiteLineEditOld> m_lineEdit;
    QPointer<KiteIconButton> m_iconButton;
    // Created with this widget as its parent, so Qt deletes it along with the widget.
    QHBoxLayout *m_layout = nullptr;
};

} // namespace kite_components
