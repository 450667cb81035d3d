#pragma once

#include "InformationDialogStyling.h"
#include "InformationDialogText.h"
#include "KiteDialog.h"
#include "widgetry_global.h"

#include <QPointer>
#include <QString>

class QUrl;
class QVBoxLayout;

namespace kite_components {

// The wider notice: application-modal but not blocking; its buttons only emit the dialog
// signals and its owner closes it.
class WIDGETRY_EXPORT KiteMiddleInformationDialog : public KiteDialog,
                                                    public InformationDialogText
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteMiddleInformationDialog)

public:
    explicit KiteMiddleInformationDialog(const QString &name, QWidget *parent = nullptr);
    ~KiteMiddleInformationDialog() override;

    void SetInformationText(const QString &key);
    void SetLeftButtonDisplayStyle(InformationDialogLeftButtonStyle style);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void BuildBody();
    void OnLinkClicked(const QUrl &url);

    QPointer<QVBoxLayout> m_bodyLayout;
};

} // namespace kite_components
