#pragma once

#include "KiteWindow.h"
#include "widgetry_global.h"

#include <QPointer>

class QHBoxLayout;
class QVBoxLayout;

namespace kite_components {

class KiteFrame;
class KiteIconTextButton;
class KiteLineFrame;

// The standard dialog: a body frame for the caller's content above a separator line and a row
// with a No button on the left and a Yes button on the right, each hidden until given a text.
class WIDGETRY_EXPORT KiteDialog : public KiteWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteDialog)

public:
    explicit KiteDialog(const QString &name, QWidget *parent = nullptr);
    ~KiteDialog() override;

    QPointer<KiteFrame> GetDialogContentFrame() const { return m_dialogContentFrame; }
    QPointer<KiteIconTextButton> GetDefaultButtonYes() const { return m_buttonYes; }
    QPointer<KiteIconTextButton> GetDefaultButtonNo() const { return m_buttonNo; }
    QPointer<KiteFrame> GetDialogDeafultButtonFrame() const { return m_defaultButtonsContainer; }
    QPointer<KiteFrame> GetCustomButtonContainer() const { return m_customButtonContainer; }

    // Unlike the window's, an empty title hides the whole title bar.
    void SetTitleText(const QString &text);
    void SetButtonYesText(const QString &text);
    void SetButtonNoText(const QString &text);
    void SetButtonYesEnableState(bool enabled);
    void SetDialogDeafultButtonVisible(bool visible);
    void SetBottomButtonVisible(bool visible);
    void SetBottomLineVisible(bool visible);
    void SetBottomButtonMargins(int top, int bottom);

signals:
    void sButtonYesClicked();
    void sButtonNoClicked();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void BuildBody();
    void BuildButtons();
    void UpdateButtonRowSpacing();

    QPointer<KiteFrame> m_buttonsContainer;
    QPointer<KiteFrame> m_defaultButtonsContainer;
    QPointer<KiteFrame> m_customButtonContainer;
    QPointer<KiteFrame> m_dialogContentFrame;
    QPointer<KiteIconTextButton> m_buttonYes;
    QPointer<KiteIconTextButton> m_buttonNo;
    QPointer<QVBoxLayout> m_bodyLayout;
    QPointer<QHBoxLayout> m_buttonRowLayout;
    QPointer<KiteLineFrame> m_bottomLine;
};

} // namespace kite_components
