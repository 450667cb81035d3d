/*
 * Shows a fixed report that the default path lacks space: the path, two sizes and advice. The
 * constructor stores the values and buildContent lays them out once, from top to bottom; nothing
 * is measured or refreshed afterwards, so the caller has to supply current numbers. The confirm
 * button reports through sig_close, while the close button is handled by the window set-up that
 * prepareInstallDialog makes.
 */
#include "InstallPathLackSpaceDialog.h"

#include "InstallDialogStyle.h"

#include "KiteFrame.h"
#include "KiteIconButton.h"
#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteLineEdit.h"
#include "KiteTextBrowser.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QVBoxLayout>

using kite_components::BorderRadiusParams;
using kite_components::IconParams;
using kite_components::KiteButton;
using kite_components::KiteFrame;
using kite_components::KiteIconButton;
using kite_components::KiteIconTextButton;
using kite_components::KiteLabel;
using kite_components::KiteLineEdit;
using kite_components::KiteTextBrowser;
using kite_components::KiteWindow;

namespace {

// Every plain text of this dialog is made here, with zero margins and no border, so the distances
// between texts come from the layouts alone.
KiteLabel *makeLabel(QWidget *parent, const QString &name, const QString &text, int pixelSize, QFont::Weight weight,
                     const QString &color)
{
    auto *label = new KiteLabel(parent);
    label->setObjectName(name);
    label->SetBaseFont(pixelSize, weight);
    label->SetContentsMargins(0, 0, 0, 0);
    label->SetBorderWidth(0);
    label->SetTextColorParams(color);
    label->SetText(text);
    return label;
}

// The layout has no parent; it must be handed to addLayout, which takes ownership. The margins are
// zeroed because a Qt layout otherwise starts with those of the style.
QHBoxLayout *row(int spacing)
{
    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// An icon button used as a picture: nothing is connected to it, and without a focus policy the
// keyboard skips it.
KiteIconButton *makeErrorIcon(QWidget *parent)
{
    auto *icon = new KiteIconButton(parent);
    IconParams params;
    params.icon_path_ = QStringLiteral(":/images/Error.svg");
    params.size_ = QSize(8, 8);
    icon->SetBaseIconSize(params.size_);
    icon->SetIconParams(params);
    icon->setFocusPolicy(Qt::NoFocus);
    return icon;
}

} // namespace

// buildContent reads the stored sizes and path, so they have to be set before it runs; the
// initializer list does that.
InstallPathLackSpaceDialog::InstallPathLackSpaceDialog(qint64 requiredBytes, qint64 availableBytes,
                                                       const QString &path, QWidget *parent)
    : KiteWindow(QStringLiteral("InstallPathLackSpaceDialog"), parent)
    , requiredBytes(requiredBytes)
    , availableBytes(availableBytes)
    , path(path)
{
    setObjectName(QStringLiteral("InstallPathLackSpaceDialog"));
    prepareInstallDialog(this, QStringLiteral("Install tip"));
    SetParentWindowMaskVisible(true);
    buildContent();
}

InstallPathLackSpaceDialog::~InstallPathLackSpaceDialog() = default;

// The stretches above and below the inner column keep it vertically centred in whatever height is
// left over the button row.
void InstallPathLackSpaceDialog::buildContent()
{
    KiteFrame *content = GetWindowContentFrame();
    auto *outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *inner = new QVBoxLayout;
    // The bottom margin is zero because the button row brings its own 24 pixels above and below.
    inner->setContentsMargins(24, 16, 24, 0);
    inner->setSpacing(0);

    QHBoxLayout *title = row(0);
    title->addWidget(makeLabel(content, QStringLiteral("InstallPathLackSpaceDialog_pathTitle"),
                               QStringLiteral("Default install path:"), 14, QFont::Normal,
                               QStringLiteral("#FFFFFF")));
    title->addStretch();
    inner->addLayout(title);
    inner->addSpacing(8);
    addPathFrame(content, inner);
    inner->addSpacing(8);
    addSpaceFrame(content, inner);
    inner->addSpacing(8);
    addWarningFrame(content, inner);

    outer->addStretch();
    outer->addLayout(inner);
    outer->addStretch();

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 24, 0, 24);
    auto *confirm = new KiteIconTextButton(content);
    confirm->setObjectName(QStringLiteral("InstallPathLackSpaceDialog_confirmButton"));
    confirm->SetText(QStringLiteral("Confirm"));
    applyConfirmButtonStyle(confirm);
    // The click just emits; it does not close the window itself. No handler is connected for the
    // close button, so a listener gets no sig_close(false) from this dialog, unlike from
    // InstallPathDialog.
    connect(confirm, &KiteButton::clicked, this, [this] { emit sig_close(true); });
    buttons->addStretch();
    buttons->addWidget(confirm);
    buttons->addStretch();
    outer->addLayout(buttons);
}

// The frame has no fixed width. It follows from its content: the 456-pixel field plus margins of
// 12 on both sides makes 480, the width of the path frame in InstallPathDialog.
void InstallPathLackSpaceDialog::addPathFrame(QWidget *content, QVBoxLayout *column)
{
    auto *frame = new KiteFrame(content);
    frame->SetBorderRadius(BorderRadiusParams{8, 8, 8, 8});
    frame->SetBorderColorParams(QStringLiteral("#303030"));
    frame->SetBorderWidth(1);
    frame->SetBackgroundColorParams(QStringLiteral("#1F1F1F"));
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(0);
    auto *edit = new KiteLineEdit(frame);
    edit->setObjectName(QStringLiteral("InstallPathLackSpaceDialog_pathEdit"));
    edit->setFixedSize(456, 20);
    edit->setReadOnly(true);
    edit->SetBaseFont(14, QFont::Normal);
    edit->SetPlaceholderTextColorParam(QStringLiteral("#59FFFFFF"));
    edit->SetTextColorParam(QStringLiteral("#656565"));
    // The path is cut to 385 pixels before it goes into the 456-pixel field, so a long one ends in
    // an ellipsis. The font is set first because the measurement depends on it.
    edit->setText(QFontMetrics(edit->font()).elidedText(path, Qt::ElideRight, 385));
    layout->addWidget(edit);
    column->addWidget(frame);
}

// Builds one row per table line, a caption and a size. Another line in the table is enough to add
// a row.
void InstallPathLackSpaceDialog::addSpaceFrame(QWidget *content, QVBoxLayout *column)
{
    auto *frame = new KiteFrame(content);
    frame->SetBackgroundColorParams(QStringLiteral("#14FFFFFF"));
    frame->SetBorderRadius(BorderRadiusParams{4, 4, 4, 4});
    auto *rows = new QVBoxLayout(frame);
    rows->setContentsMargins(12, 8, 12, 8);
    rows->setSpacing(8);
    const QString color = QStringLiteral("#BFFFFFFF");
    const struct
    {
        const char *name;
        const char *key;
        qint64 bytes;
    } lines[] = {{"need", "Need space:", requiredBytes}, {"available", "Available space:", availableBytes}};
    for (const auto &line : lines) {
        // The prefix makes the object names unique per row: "need" gives
        // InstallPathLackSpaceDialog_needLabel and InstallPathLackSpaceDialog_needSize. Style
        // sheets or lookups by object name depend on these strings.
        const QString name = QStringLiteral("InstallPathLackSpaceDialog_") + QLatin1String(line.name);
        QHBoxLayout *layout = row(4);
        layout->addWidget(makeLabel(frame, name + QStringLiteral("Label"), QLatin1String(line.key), 13,
                                    QFont::Normal, color));
        // The size is formatted as it was passed in: 5368709120 bytes appear as "5.00GB".
        layout->addWidget(makeLabel(frame, name + QStringLiteral("Size"), formatSize(line.bytes), 13,
                                    QFont::Normal, color));
        layout->addStretch();
        rows->addLayout(layout);
    }
    column->addWidget(frame);
}

// The widths add up to the 480 of the path frame: 12 pixels of margin, 12 of indent, 448 of advice
// text and 8 of margin at the right. A wider text or margin would widen the dialog.
void InstallPathLackSpaceDialog::addWarningFrame(QWidget *content, QVBoxLayout *column)
{
    auto *frame = new KiteFrame(content);
    auto *rows = new QVBoxLayout(frame);
    rows->setContentsMargins(12, 0, 8, 0);
    rows->setSpacing(0);
    QHBoxLayout *head = row(4);
    head->addWidget(makeErrorIcon(frame), 0, Qt::AlignVCenter);
    head->addWidget(makeLabel(frame, QStringLiteral("InstallPathLackSpaceDialog_warning"),
                              QStringLiteral("Insufficient disk space to perform a quick installation"), 13,
                              QFont::Medium, QStringLiteral("#FF4848")));
    head->addStretch();
    rows->addLayout(head);

    KiteTextBrowser *advice = makeDialogText(
        frame, QStringLiteral("InstallPathLackSpaceDialog_advice"),
        QStringLiteral("It is recommended to choose a custom installation or select another disk with sufficient "
                       "space for installation"),
        12, QFont::Normal, QStringLiteral("#BFFFFFFF"));
    QHBoxLayout *body = row(0);
    // Replaces the zero margins set by row(). The 12 pixels match the 8-pixel icon plus the
    // spacing of 4 in the line above, so the advice starts under the warning text.
    body->setContentsMargins(12, 0, 0, 0);
    body->addWidget(advice);
    body->addStretch();
    rows->addLayout(body);
    column->addWidget(frame);
}
