#pragma once

#include "KiteLabel.h"
#include "widgetry_global.h"

#include <QFont>
#include <QLineEdit>
#include <QMargins>
#include <QPointer>

namespace kite_components {


// A transparent, frameless line edit whose placeholder is a translated label that follows the
// language. It announces pastes before they happen, so owners can check the clipboard first.
class WIDGETRY_EXPORT KiteLineEdit : public QLineEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteLineEdit)

public:
    explicit KiteLineEdit(QWidget *parent = nullptr);
    ~KiteLineEdit() override = default;

    void SetBaseFont(const QFont &font);
    void SetBaseFont(int pixelSize, QFont::Weight weight);
    void SetPlaceholderText(const QString &key);
    void SetPlaceholderTextColorParam(const QString &color);
    void SetPlaceholderTextMargins(const QMargins &margins);
    void SetTextColorParam(const QString &color);

    KiteLabel *GetPlaceholderLabel() const { return m_placeholderLabel; }

signals:
    void SignalBeforePaste();
    void SignalFocusIn();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private slots:
    void OnTextChanged(const QString &text);

private:
    void PlacePlaceholder();

    QPointer<KiteLabel> m_placeholderLabel;
    QMargins m_placeholderMargins;
};

} // namespace kite_components
