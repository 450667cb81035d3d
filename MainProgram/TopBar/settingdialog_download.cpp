// The settings dialog's Download page: no limit, or a speed limit of 1024 to 10240 KB/s, stored
// in bytes per second and handed to the download engine at once.
#include "TopBar/settingdialog.h"

#include "Report/SettingsEventReports.h"
#include "Setting/NxSDKSetting.h"
#include "TopBar/settingspeedlimit.h"

#include "KiteCheckButton.h"
#include "KiteFrame.h"
#include "KiteLabel.h"
#include "KiteLineEditFrame.h"
#include "KiteScrollArea.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

using kite_components::KiteCheckButton;
using kite_components::KiteFrame;
using kite_components::KiteLabel;
using kite_components::KiteLineEditFrame;
using kite_components::KiteScrollArea;

namespace {

const QString kCategory = QStringLiteral("launcher_setting");
// The limits are in KB/s, as typed. Settings and engine take bytes per second, so the range
// becomes 1048576 to 10485760 there.
constexpr qint64 kMinKbps = 1024;
constexpr qint64 kMaxKbps = 10240;
constexpr qint64 kBytesPerKb = 1024;
// Negative, so it also counts as below the minimum in a plain comparison.
// onSpeedLimitReturnPressed relies on that for an empty field.
constexpr qint64 kNotANumber = -1;

// The text as a decimal number; kNotANumber when it is none. A digit string too long for an
// integer is still a number above every limit, never 0.
qint64 decimalValue(const QString &text)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    if (ok)
        return value;
    // The conversion fails for empty text, for other characters and for overflow. Only the last
    // consists of digits alone: twenty nines give the largest qint64, which the callers then cut
    // to 10240.
    const bool digitsOnly = !trimmed.isEmpty()
                            && std::all_of(trimmed.cbegin(), trimmed.cend(), [](QChar c) { return c.isDigit(); });
    return digitsOnly ? std::numeric_limits<qint64>::max() : kNotANumber;
}

// The edit's first text in KB/s: the limit in force, else the last one entered. Values of a
// megabyte per second and more are bytes per second; smaller ones are taken as KB/s.
qint64 initialKbps(qint64 speed, qint64 lastLimit)
{
    // A stored speed of 0 means no limit, so the last limit entered is shown instead; if there is
    // none either, the minimum is.
    qint64 value = speed > 0 ? speed : lastLimit;
    if (value <= 0)
        value = kMinKbps;
    if (value >= kBytesPerKb * kBytesPerKb)
        value /= kBytesPerKb;
    // The smallest limit this page stores, 1048576, just reaches the threshold above and gives
    // 1024. A stored 5000 is below it and stays 5000, and 20971520 becomes 20480 and is cut to
    // 10240.
    return std::clamp(value, kMinKbps, kMaxKbps);
}

QHBoxLayout *rowLayout(QWidget *frame, int spacing)
{
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

// Builds the page, fills it from the settings and connects the signals last. That order matters:
// the first check mark and the first text would otherwise run the handlers and store values the
// user never entered.
KiteScrollArea *NxSDKSettingDialog::downloadWidget()
{
    QWidget *page = nullptr;
    QVBoxLayout *layout = nullptr;
    KiteScrollArea *area = createPage(&page, &layout);
    QVBoxLayout *card = createSectionCard(page, QStringLiteral("download speed"));
    QWidget *cardFrame = card->parentWidget();

    auto *noLimitFrame = new KiteFrame(cardFrame);
    m_noLimitBtn = createRadioButton(QStringLiteral("no limit"), QStringLiteral("noDownloadSpeedLimit"), noLimitFrame);
    rowLayout(noLimitFrame, 0)->addWidget(m_noLimitBtn, 0, Qt::AlignLeft);
    card->addWidget(noLimitFrame);

    auto *limitFrame = new KiteFrame(cardFrame);
    limitFrame->setObjectName(QStringLiteral("speedLimitFrame"));
    QHBoxLayout *limitRow = rowLayout(limitFrame, 18);
    m_speedLimitBtn = createRadioButton(QStringLiteral("Speed Limit"), QStringLiteral("DownloadSpeedLimit"), limitFrame);
    limitRow->addWidget(m_speedLimitBtn);
    buildSpeedLimitEdit(limitFrame);
    limitRow->addWidget(m_speedLimitEdit);
    m_unitLabel = new KiteLabel(limitFrame);
    m_unitLabel->setObjectName(QStringLiteral("unitLabel"));
    m_unitLabel->SetText(QStringLiteral("KB/S(1024~10240)"));
    m_unitLabel->SetBaseFont(13, QFont::Normal);
    limitRow->addWidget(m_unitLabel);
    limitRow->addStretch();
    card->addWidget(limitFrame);
    layout->addStretch();

    // The two buttons sit in different frames, and Qt's automatic exclusion works only among
    // buttons with the same parent. The group is what makes one choice clear the other.
    m_speedButtons = new QButtonGroup(this);
    m_speedButtons->setExclusive(true);
    m_speedButtons->addButton(m_noLimitBtn);
    m_speedButtons->addButton(m_speedLimitBtn);

    const NxSDKSetting *settings = NxSDKSetting::instance();
    const qint64 speed = settings->downloadSpeed();
    (speed == 0 ? m_noLimitBtn : m_speedLimitBtn)->setChecked(true);
    m_speedLimitEdit->SetText(QString::number(initialKbps(speed, settings->downloadSpeedLimit())));
    setSpeedLimitInputEnabled(speed != 0);
    // A change of choice makes both buttons emit toggled, one with false and one with true. Both
    // go to the same slot, which acts on the true one only.
    connect(m_noLimitBtn, &QAbstractButton::toggled, this, &NxSDKSettingDialog::onDownloadSpeedChanged);
    connect(m_speedLimitBtn, &QAbstractButton::toggled, this, &NxSDKSettingDialog::onDownloadSpeedChanged);
    connect(m_speedLimitEdit, &KiteLineEditFrame::SignalAfterLostFocus, this,
            &NxSDKSettingDialog::onMaxSpeedEditingFinished);
    connect(m_speedLimitEdit, &KiteLineEditFrame::SignalTextChanged, this, &NxSDKSettingDialog::onSpeedLimitTextChanged);
    connect(m_speedLimitEdit, &KiteLineEditFrame::SignalReturnPressed, this,
            &NxSDKSettingDialog::onSpeedLimitReturnPressed);
    return area;
}

// Creates the edit in its disabled look; downloadWidget sets the real state afterwards.
void NxSDKSettingDialog::buildSpeedLimitEdit(QWidget *parent)
{
    m_speedLimitEdit = new KiteLineEditFrame(parent);
    m_speedLimitEdit->SetLayoutContentsMargins(0, 6, 0, 6);
    QLineEdit *edit = m_speedLimitEdit->GetLineEdit();
    edit->setAttribute(Qt::WA_InputMethodEnabled, false);
    m_speedLimitEdit->SetLineEditBaseFont(13, QFont::Medium);
    edit->setFixedWidth(80);
    edit->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // Lets digits and the empty text through but does not keep the range, since a number being
    // typed is too small at first. The range is applied by the handlers below.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^\\d*$")), edit));
    m_speedLimitEdit->SetClearButtonVisible(false);
    m_speedLimitEdit->SetLeftIconVisible(false);
    if (QFrame *front = m_speedLimitEdit->GetFrontCustomFrame())
        front->hide();
    if (QFrame *back = m_speedLimitEdit->GetBackCustomFrame())
        back->hide();
    m_speedLimitEdit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_speedLimitEdit->SetBackgroundColorParams(QStringLiteral("#1B1B1B"));
    m_speedLimitEdit->SetBorderColorParams(QStringLiteral("#393939"));
    m_speedLimitEdit->SetTextColorParam(QStringLiteral("#6B6B6B"));
}

// The value to be stored, always within 1024 to 10240 whatever the field holds: empty text and 500
// give 1024, 3000 stays, 20000 gives 10240. The field itself is not changed.
int NxSDKSettingDialog::speedLimitValue() const
{
    const qint64 value = decimalValue(m_speedLimitEdit->GetLineEdit()->text());
    if (value == kNotANumber || value <= kMinKbps)
        return int(kMinKbps);
    return int(std::min(value, kMaxKbps));
}

// Stores the new choice and passes it to the engine. It identifies the button through sender(), so
// it works only as a slot; a direct call returns at once.
void NxSDKSettingDialog::onDownloadSpeedChanged(bool bChecked)
{
    QObject *from = sender();
    if (!bChecked || !from)
        return;
    NxSDKSetting *settings = NxSDKSetting::instance();
    SettingSpeedLimit *engine = m_services.speedLimit;
    if (from == m_noLimitBtn) {
        settings->setDownloadSpeed(0);
        if (engine) {
            // The engine first gets the new maximum and is then told to apply it to the running
            // tasks; in the reverse order these would still be given the old one.
            engine->setMaxDownloadSpeed(0);
            engine->applyCurrentSpeedLimitToRunningTasks();
        }
        qint64 lastLimit = 0;
        if (m_speedLimitEdit) {
            // The number in the field is kept as the last limit although it is no longer in force,
            // so the page can offer it again next time. A field showing 2048 stores 2097152.
            lastLimit = qint64(speedLimitValue()) * kBytesPerKb;
            settings->setDownloadSpeedLimit(lastLimit);
        }
        // The report takes the limit before and after the change; the side without a limit is
        // given as -1. The other branch passes them the other way round.
        reportSettingsEventBeforeResult(kCategory, QStringLiteral("download"), lastLimit, -1);
        setSpeedLimitInputEnabled(false);
    } else if (from == m_speedLimitBtn) {
        if (m_speedLimitEdit) {
            const int value = speedLimitValue();
            // Brings the field in line with what is stored. The comparison is made on text, so
            // "02048" is also rewritten, as "2048".
            if (m_speedLimitEdit->GetLineEdit()->text() != QString::number(value))
                m_speedLimitEdit->SetText(QString::number(value));
            const qint64 bytes = qint64(value) * kBytesPerKb;
            settings->setDownloadSpeed(bytes);
            if (engine) {
                engine->setMaxDownloadSpeed(quint64(bytes));
                engine->applyCurrentSpeedLimitToRunningTasks();
            }
            settings->setDownloadSpeedLimit(bytes);
            reportSettingsEventBeforeResult(kCategory, QStringLiteral("download"), -1, bytes);
        }
        setSpeedLimitInputEnabled(true);
    }
}

// Runs when the edit loses focus. It corrects the text and stores the number as the last limit in
// either mode, but the number becomes the speed in force only while the limit button is checked.
void NxSDKSettingDialog::onMaxSpeedEditingFinished()
{
    if (!m_noLimitBtn || !m_speedLimitBtn || !m_speedLimitEdit)
        return;
    const int value = speedLimitValue();
    if (m_speedLimitEdit->GetLineEdit()->text() != QString::number(value))
        m_speedLimitEdit->SetText(QString::number(value));
    const qint64 bytes = qint64(value) * kBytesPerKb;
    NxSDKSetting *settings = NxSDKSetting::instance();
    settings->setDownloadSpeedLimit(bytes);
    SettingSpeedLimit *engine = m_services.speedLimit;
    if (m_noLimitBtn->isChecked()) {
        settings->setDownloadSpeed(0);
        if (engine)
            engine->applyCurrentSpeedLimitToRunningTasks();
    } else if (m_speedLimitBtn->isChecked()) {
        settings->setDownloadSpeed(bytes);
        if (engine) {
            engine->setMaxDownloadSpeed(quint64(bytes));
            engine->applyCurrentSpeedLimitToRunningTasks();
        }
    }
}

// Cuts a number that is too large while it is typed: 10241 turns into 10240 at once. The new text
// is not above the maximum, so a further signal from SetText ends here. Numbers that are too small
// are left alone, because 2048 starts as 2.
void NxSDKSettingDialog::onSpeedLimitTextChanged(const QString &text)
{
    if (decimalValue(text) > kMaxKbps)
        m_speedLimitEdit->SetText(QString::number(kMaxKbps));
}

// Raises an empty or too small number to 1024. It only changes the text; storing is left to
// onMaxSpeedEditingFinished when the focus leaves the edit.
void NxSDKSettingDialog::onSpeedLimitReturnPressed()
{
    if (decimalValue(m_speedLimitEdit->GetLineEdit()->text()) < kMinKbps)
        m_speedLimitEdit->SetText(QString::number(kMinKbps));
}

// Only changes the look and whether the field can be edited; the number in it stays readable while
// no limit is set. The null checks allow calls before the Download page is built.
void NxSDKSettingDialog::setSpeedLimitInputEnabled(bool enabled)
{
    if (m_speedLimitEdit) {
        m_speedLimitEdit->GetLineEdit()->setReadOnly(!enabled);
        m_speedLimitEdit->setEnabled(enabled);
        m_speedLimitEdit->SetBackgroundColorParams(enabled ? QStringLiteral("#171717") : QStringLiteral("#1B1B1B"));
        m_speedLimitEdit->SetBorderColorParams(enabled ? QStringLiteral("#A9A9A9") : QStringLiteral("#393939"));
        m_speedLimitEdit->SetTextColorParam(enabled ? QStringLiteral("#FFFFFF") : QStringLiteral("#6B6B6B"));
    }
    if (m_unitLabel)
        m_unitLabel->SetTextColorParams(enabled ? QStringLiteral("#CECECE") : QStringLiteral("#59CECECE"));
}
