#pragma once

#include "InformationDialogStyling.h"
#include "InformationDialogText.h"
#include "KiteBlockingDialog.h"
#include "widgetry_global.h"

#include <QList>
#include <QPointer>
#include <QString>

class QUrl;
class QVBoxLayout;

namespace kite_components {

class KiteFrame;

// The fixed-width notice run with exec(): a dark title bar, a rich-text body from translation
// keys (with coloured runs and links) and one or two buttons spread evenly across the bottom.
// Its buttons only emit the dialog signals; the owner ends it.
class WIDGETRY_EXPORT KiteSmallInformationDialog : public KiteBlockingDialog,
                                                   public InformationDialogText
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteSmallInformationDialog)

public:
    explicit KiteSmallInformationDialog(const QString &name, QWidget *parent = nullptr);
    ~KiteSmallInformationDialog() override;

    void SetInformationText(const QString &key, const QList<QString> &arguments = {});
    void SetContextMenuDisabled(bool disabled);
    void SetLeftButtonDisplayStyle(InformationDialogLeftButtonStyle style);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void BuildBody();
    void OnLinkClicked(const QUrl &url);

    QPointer<KiteFrame> m_textFrame;
    QPointer<QVBoxLayout> m_bodyLayout;
};

} // namespace kite_components
