#pragma once

#include "InformationDialogStyling.h"
#include "KiteDialog.h"
#include "widgetry_global.h"

#include <QPointer>
#include <QString>

class QUrl;
class QVBoxLayout;

namespace kite_components {

class KiteTextBrowser;

// The wider notice: application-modal but not blocking; its buttons only emit the dialog
// signals and its owner closes it.
class WIDGETRY_EXPORT KiteMiddleInformationDialog : public KiteDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteMiddleInformationDialog)

public:
    explicit KiteMiddleInformationDialog(const QString &name, QWidget *parent = nullptr);
    ~KiteMiddleInformationDialog() override;

    void SetInformationText(const QString &key);
    void InsertInformationText(const QString &key, const QString &color);
    void InsertInformationAnchor(const QString &key, const QString &href, const QString &color,
                                 bool underline);
    int CalcTextLayout();
    QPointer<KiteTextBrowser> GetTextBrowser() const { return m_textBrowser; }
    void SetLeftButtonDisplayStyle(InformationDialogLeftButtonStyle style);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void BuildBody();
    void FixTextHeight();
    void OnLinkClicked(const QUrl &url);

    QPointer<KiteTextBrowser> m_textBrowser;
    QPointer<QVBoxLayout> m_bodyLayout;
};

} // namespace kite_components
