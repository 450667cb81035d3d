/*
 * Shows the figures of a running download in labels and a thin bar that InitUi builds once and the
 * setters overwrite as new numbers arrive. Sizes and speeds go through one formatter that picks
 * the unit. The percentage is worked out here from the total and the downloaded bytes, so the
 * total has to be set first, while the remaining time comes in as finished text and is kept for
 * rebuilding its label.
 */
#include "Game/View/downloadinfowidget.h"

#include "IconParams.h"
#include "KiteIconButton.h"
#include "KiteLabel.h"
#include "KiteProgressBar.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

using kite_components::IconParams;
using kite_components::KiteIconButton;
using kite_components::KiteLabel;
using kite_components::KiteProgressBar;

namespace {

constexpr qint64 kKiB = 1024;
constexpr qint64 kMiB = 1024 * kKiB;
constexpr qint64 kGiB = 1024 * kMiB;

// The size in the largest unit it reaches, with unit appended to the unit's name.
QString inUnits(qint64 bytes, const QString &unit)
{
    // Divides as double so the fraction survives: 1610612736 bytes over kGiB give "1.50". Rounding
    // comes after the unit is chosen, so 1048575 bytes, one short of a megabyte, print as "1024.00
    // KB".
    const auto fixed = [](qint64 n, qint64 scale) { return QString::number(double(n) / double(scale), 'f', 2); };
    if (bytes >= kGiB)
        return QStringLiteral("%1 GB%2").arg(fixed(bytes, kGiB), unit);
    if (bytes >= kMiB)
        return QStringLiteral("%1 MB%2").arg(fixed(bytes, kMiB), unit);
    if (bytes >= kKiB)
        return QStringLiteral("%1 KB%2").arg(fixed(bytes, kKiB), unit);
    // Anything below 1024 lands here as a whole number, zero and negative values included.
    return QStringLiteral("%1 B%2").arg(bytes).arg(unit);
}

// The label belongs to parent, which deletes it; the caller still has to put it into a layout and
// give it a text.
KiteLabel *makeLabel(QWidget *parent, const QString &name, int pixelSize, QFont::Weight weight, const QString &colour)
{
    auto *label = new KiteLabel(parent);
    label->setObjectName(name);
    label->SetBaseFont(pixelSize, weight);
    label->SetTextColorParams(colour);
    return label;
}

} // namespace

DownloadInfoWidget::DownloadInfoWidget(QWidget *parent)
    : BackdropBlurFrame(parent)
{
    InitUi();
}

DownloadInfoWidget::~DownloadInfoWidget() = default;

QString DownloadInfoWidget::formatSize(qint64 bytes)
{
    return inUnits(bytes, QString());
}

QString DownloadInfoWidget::formatSpeed(qint64 bytesPerSecond)
{
    return inUnits(bytesPerSecond, QStringLiteral("/s"));
}

void DownloadInfoWidget::InitUi()
{
    setObjectName(QStringLiteral("DownloadInfoWidget"));
    // With a fixed size, long texts cannot make the panel grow, and the game panel can place it by
    // its height.
    setFixedSize(242, 98);
    // In Qt's #AARRGGBB notation the leading CC is the alpha, 204 of 255 or 80 percent, which lets
    // the blurred backdrop show through.
    SetBackgroundColorParams(QStringLiteral("#CC151515"));
    SetBorderColorParams(QStringLiteral("#303030"));
    SetBorderWidth(1);
    SetBorderRadius({8, 8, 8, 8});
    setBlurRadius(10);

    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(8, 8, 8, 8);
    main->setSpacing(8);

    // Made without a parent; addLayout hands it to the main layout, which then owns it. The other
    // rows work the same way.
    auto *title = new QHBoxLayout;
    title->setContentsMargins(0, 0, 0, 0);
    title->setSpacing(4);
    m_titleIconBtn = new KiteIconButton(this);
    m_titleIconBtn->setObjectName(QStringLiteral("m_titleIconBtn"));
    IconParams icon;
    icon.icon_path_ = QStringLiteral(":/images/svgs/game/GameDownloadingTip.svg");
    icon.size_ = QSize(16, 16);
    m_titleIconBtn->SetIconParams(icon);
    m_titleIconBtn->SetBaseIconSize(QSize(16, 16));
    title->addWidget(m_titleIconBtn);
    m_titleLabel = makeLabel(this, QStringLiteral("DownloadInfoWidget_m_titleLabel"), 13, QFont::Medium,
                             QStringLiteral("#FFDF84"));
    m_titleLabel->SetText(QStringLiteral("downloading"));
    title->addWidget(m_titleLabel);
    title->addStretch();
    main->addLayout(title);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(4, 0, 4, 0);
    body->setSpacing(4);
    auto *progressRow = new QHBoxLayout;
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->setSpacing(2);
    m_progressLabel = makeLabel(this, QStringLiteral("DownloadInfoWidget_m_progressLabel"), 13, QFont::Normal,
                                QStringLiteral("#C8C8C8"));
    m_progressLabel->SetText(QStringLiteral("0.00%"));
    progressRow->addWidget(m_progressLabel);
    progressRow->addStretch();
    m_timeLabel = makeLabel(this, QStringLiteral("m_timeLabel"), 13, QFont::Normal, QStringLiteral("#FFFFFF"));
    // A placeholder until the first setLeftTime.
    m_timeLabel->SetText(QStringLiteral("left time:%1"), {QStringLiteral("24:00:00")});
    progressRow->addWidget(m_timeLabel, 0, Qt::AlignRight);
    body->addLayout(progressRow);

    m_progressBar = new KiteProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("DownloadInfoWidget_ProgressBar"));
    m_progressBar->setFixedHeight(4);
    // Matches the percentage that setDownloadedSize passes in unscaled.
    m_progressBar->SetRange(0, 100);
    m_progressBar->SetBackgroundColorParams(QStringLiteral("#939393"));
    m_progressBar->SetChunkColorParams(QStringLiteral("#EAC577"));
    m_progressBar->SetBorderRadius(0);
    m_progressBar->SetTextVisible(false);
    body->addWidget(m_progressBar);

    auto *sizeRow = new QHBoxLayout;
    sizeRow->setContentsMargins(0, 0, 0, 0);
    m_sizeDownloadedLabel = makeLabel(this, QStringLiteral("m_sizeDownloadedLabel"), 12, QFont::Normal,
                                      QStringLiteral("#797979"));
    sizeRow->addWidget(m_sizeDownloadedLabel);
    m_sizeTotalLabel = makeLabel(this, QStringLiteral("m_sizeTotalLabel"), 12, QFont::Normal, QStringLiteral("#C8C8C8"));
    sizeRow->addWidget(m_sizeTotalLabel);
    sizeRow->addStretch();
    m_speedLabel = makeLabel(this, QStringLiteral("m_speedLabel"), 12, QFont::Normal, QStringLiteral("#C8C8C8"));
    m_speedLabel->SetText(QStringLiteral("0MB/s"));
    sizeRow->addWidget(m_speedLabel);
    body->addLayout(sizeRow);
    main->addLayout(body);
}

void DownloadInfoWidget::retranslateUi()
{
    m_titleLabel->SetText(QStringLiteral("downloading"));
    // The time is put back from the kept text. Labels that hold only numbers and units need no new
    // text here.
    m_timeLabel->SetText(QStringLiteral("left time:%1"), {m_leftTimeText});
}

void DownloadInfoWidget::setTotalSize(qint64 bytes)
{
    // Kept as the divisor of the percentage, which is not refreshed here but at the next
    // setDownloadedSize.
    m_totalBytes = bytes;
    // The slash is part of this label, so that the two neighbours read "512.00 MB" and "/2.00 GB".
    m_sizeTotalLabel->SetText(QStringLiteral("/") + formatSize(bytes));
}

void DownloadInfoWidget::setDownloadedSize(qint64 bytes)
{
    m_sizeDownloadedLabel->SetText(QStringLiteral("%1"), {formatSize(bytes)});
    // While the total is unknown only the size label changes; a percentage would divide by zero.
    if (!m_progressLabel || !m_progressBar || m_totalBytes <= 0)
        return;
    // 512 MiB of 2 GiB give 25.00. The cap keeps a download with all its bytes in at 99.90%, so
    // this panel does not show 100. Multiplying as double avoids an integer overflow with large
    // sizes.
    const double percent = std::min(double(bytes) * 100.0 / double(m_totalBytes), 99.9);
    m_progressLabel->SetText(QStringLiteral("%1%2"), {QString::number(percent, 'f', 2), QStringLiteral("%")});
    m_progressBar->SetValue(percent);
}

void DownloadInfoWidget::setSpeed(qint64 bytesPerSecond)
{
    if (m_speedLabel)
        m_speedLabel->SetText(formatSpeed(bytesPerSecond));
}

void DownloadInfoWidget::setLeftTime(const QString &text)
{
    // Stored before the label is checked, so retranslateUi can rebuild the text later.
    m_leftTimeText = text;
    if (m_timeLabel)
        m_timeLabel->SetText(QStringLiteral("left time:%1"), {text});
}
