/*
 * Builds an advisory window with a paragraph of text and a Confirm button centred below it. The
 * constructor prepares the window and then runs InitUi once, which reports the panel as opened
 * before it lays anything out. The two handlers set up there report how the window was left, under
 * the same panel name as the opening event.
 */
#include "Game/View/gamemenu/devicecheckdialog.h"

#include "Game/View/gamemenu/advisoryparts.h"
#include "Game/View/gamemenu/gamemenustyle.h"
#include "Report/SettingsEventReports.h"

#include "KiteFrame.h"
#include "KiteIconTextButton.h"
#include "KiteTextBrowser.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using kite_components::KiteButton;
using kite_components::KiteFrame;
using kite_components::KiteIconTextButton;
using kite_components::KiteTextBrowser;

namespace {

const QString kPanel = QStringLiteral("checkGpu_panel");

} // namespace

DeviceCheckDialog::DeviceCheckDialog(const QString &name, QWidget *parent)
    : KiteWindow(name, parent)
{
    advisory::prepareWindow(this, name, QSize(428, 274));
    InitUi();
}

DeviceCheckDialog::~DeviceCheckDialog() = default;

void DeviceCheckDialog::InitUi()
{
    reportSettingsEvent(kPanel, QStringLiteral("explorer"));
    // With this as the context object the connection ends with the dialog; the handler itself
    // needs nothing from it.
    connect(this, &KiteWindow::sCloseButtonClicked, this,
            [] { reportSettingsEvent(kPanel, QStringLiteral("close")); });
    // Without a content column the dialog keeps neither text nor button and both members stay
    // null, though the "explorer" event has gone out by then.
    QVBoxLayout *layout = advisory::contentColumn(this, "[DeviceCheckDialog]", QMargins(24, 0, 24, 24));
    if (!layout)
        return;
    KiteFrame *content = GetWindowContentFrame();

    KiteTextBrowser *text = advisory::addBrowser(nullptr, content, QStringLiteral("DeviceCheckDialog_textbrowser"), 372, 14);
    text->SetText(QStringLiteral("Your device does not satisfy test requirements. Please peruse the official hardware "
                                 "requirements!"));
    text->SetTextColor(QStringLiteral("#CCFFFFFF"));
    advisory::fitBrowserHeight(text);
    // The text sits in the middle of the room between the title bar and the button bar.
    layout->addStretch(1);
    layout->addWidget(text);
    layout->addStretch(1);

    auto *bottom = new KiteFrame(content);
    bottom->setObjectName(QStringLiteral("DeviceCheckDialog_bottomFrame"));
    layout->addWidget(bottom);
    // Passing bottom makes this the frame's own layout, so the button gets bottom as its parent
    // too.
    buttonLayout = new QHBoxLayout(bottom);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->setSpacing(0);

    confirmButton = new KiteIconTextButton(bottom);
    confirmButton->setObjectName(QStringLiteral("device_check_confirmBtn"));
    applyPrimaryButtonStyle(confirmButton);
    applyDialogButtonSize(confirmButton);
    confirmButton->SetText(QStringLiteral("Confirm"));
    confirmButton->SetLayoutMargins(QMargins(20, 8, 20, 8));
    confirmButton->SetLockedWidth(160);
    confirmButton->SetAutoExpandWhenFixWidth(true);
    // The event is reported first because close() ends the dialog's life.
    connect(confirmButton, &KiteButton::clicked, this, [this] {
        reportSettingsEvent(kPanel, QStringLiteral("confirm"));
        close();
    });
    // A matching spacer on each side of the button keeps it centred.
    buttonLayout->addStretch(0);
    buttonLayout->addWidget(confirmButton);
    buttonLayout->addStretch(0);
}
