#pragma once

#include "CommonWidget/backdropblurframe.h"

#include <QString>

namespace kite_components {
class KiteIconButton;
class KiteLabel;
class KiteProgressBar;
} // namespace kite_components

// The translucent panel above the game status button while the game downloads and the pointer
// is over the button: the percentage, the remaining time, a thin bar, the sizes and the speed.
// The game panel feeds, places, shows and hides it; it keeps its last figures while hidden.
class DownloadInfoWidget : public BackdropBlurFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DownloadInfoWidget)

public:
    explicit DownloadInfoWidget(QWidget *parent = nullptr);
    ~DownloadInfoWidget() override;

    void retranslateUi();
    void setTotalSize(qint64 bytes);
    void setDownloadedSize(qint64 bytes);
    void setSpeed(qint64 bytesPerSecond);
    void setLeftTime(const QString &text);

    // "1023 B", "1.00 KB", "1.50 MB", "2.00 GB": units of 1024, two decimals above bytes.
    static QString formatSize(qint64 bytes);
    // The same bands per second: "1.50 KB/s", "0 B/s".
    static QString formatSpeed(qint64 bytesPerSecond);

private:
    void InitUi();

    kite_components::KiteIconButton *m_titleIconBtn = nullptr;
    kite_components::KiteLabel *m_titleLabel = nullptr;
    kite_components::KiteLabel *m_progressLabel = nullptr;
    kite_components::KiteLabel *m_timeLabel = nullptr;
    kite_components::KiteLabel *m_sizeDownloadedLabel = nullptr;
    kite_components::KiteLabel *m_sizeTotalLabel = nullptr;
    kite_components::KiteLabel *m_speedLabel = nullptr;
    kite_components::KiteProgressBar *m_progressBar = nullptr;
    qint64 m_totalBytes = 0;
    QString m_leftTimeText;
};
