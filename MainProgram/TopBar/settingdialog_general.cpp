// The settings dialog's General page: the client language, the launch settings and the close
// behaviour, each stored as soon as it changes.
#include "TopBar/settingdialog.h"

#include "LauncherConstants.h"
#include "NxSDKTools/NxSDKTools.h"
#include "Report/SettingsEventReports.h"
#include "Setting/NxSDKSetting.h"
#include "commontool/CommonSDKTools.h"
#include "platform/AutoStart.h"
#include "platform/ProgramNames.h"
#include "translation/TranslationManager.h"

#include "KiteCheckButton.h"
#include "KiteComboBox.h"
#include "KiteFrame.h"
#include "KiteIconTextButton.h"
#include "KiteScrollArea.h"
#include "KiteStyleManager.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QHBoxLayout>
#include <QVBoxLayout>

using kite_components::KiteCheckButton;
using kite_components::KiteComboBox;
using kite_components::KiteFrame;
using kite_components::KiteIconTextButton;
using kite_components::KiteScrollArea;
using kite_components::KiteStyleManager;

namespace {

// Each report sent from this page carries this category, so the events of the three cards are
// grouped together.
const QString kCategory = QStringLiteral("launcher_setting");
// Kept as the integer 1 or 0 under the uninstall registry key, not in NxSDKSetting.
const QString kAutoPopName = QStringLiteral("IsStartGameLauncher");

// The Run value's name: the application id with '/' as '\'.
QString autoStartValueName()
{
    // An id such as "a/b" gives the name "a\b". Reading, writing and removing the Run value all
    // take the name from here, so they act on the same entry.
    return QString::fromLatin1(launcher::kApplicationId).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

// The start stub in the install root, which the session starts at log-in.
QString expectedAutoStartPath()
{
    // The slashes are made native because isAutoStartOn compares this text with the stored value:
    // a path with mixed slashes would not equal the same path written with backslashes.
    return QDir::toNativeSeparators(NxSDKTools::installRootDir() + QDir::separator()
                                    + QLatin1String(programs::kLauncherStart));
}

// Auto start counts as on only when the Run value names the start stub of this very installation.
// A missing value reads as an empty string and counts as off, and so does the path of a copy
// installed elsewhere.
bool isAutoStartOn()
{
    QString value = CommonSDKTools::autoStartRegistry().value(autoStartValueName()).toString();
    const QLatin1Char quote('"');
    // The length check keeps a lone quote, which both starts and ends with one, from passing as a
    // pair. For "C:\x" in quotes, six characters, mid(1, 4) leaves C:\x; a value without quotes is
    // compared as it is.
    if (value.size() >= 2 && value.startsWith(quote) && value.endsWith(quote))
        value = value.mid(1, value.size() - 2);
    return value == expectedAutoStartPath();
}

// The card's layout takes ownership of the row through addLayout, so callers just fill it and
// never delete it.
QHBoxLayout *addRow(QVBoxLayout *card)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    card->addLayout(row);
    return row;
}

QString onOff(bool on)
{
    return on ? QStringLiteral("open") : QStringLiteral("close");
}

} // namespace

// createPage hands back the page and its layout through the two out pointers, which the cards and
// the stretch need, so it must run first. The stretch comes last to take the spare height and keep
// the cards at the top.
KiteScrollArea *NxSDKSettingDialog::commonWidget()
{
    QWidget *page = nullptr;
    QVBoxLayout *layout = nullptr;
    KiteScrollArea *area = createPage(&page, &layout);
    addLanguageCard(page);
    addStartCard(page);
    addCloseCard(page);
    layout->addStretch();
    return area;
}

// m_langNameList and m_sysLangList are read as a pair: the name shown at index i stands for the
// code at index i. Both must keep the same order, or picking one language would store another.
void NxSDKSettingDialog::addLanguageCard(QWidget *page)
{
    QVBoxLayout *card = createSectionCard(page, QStringLiteral("PC language"));
    auto *box = new KiteComboBox(card->parentWidget());
    box->setFixedSize(165, 32);
    box->setEditable(false);
    applySettingComboStyle(box);
    box->addItems(m_langNameList, true);
    // A stored code that is not in the list gives -1; the box is then left as addItems set it up.
    const int stored = m_sysLangList.indexOf(NxSDKSetting::instance()->language());
    if (stored >= 0)
        box->setCurrentIndex(stored);
    // Connected only after the stored language is selected, so that filling the box does not run
    // switchLanguage, which would report and store a change nobody made.
    connect(box, &KiteComboBox::currentIndexChanged, this, &NxSDKSettingDialog::switchLanguage);
    card->addWidget(box);
}

// Both boxes take their state from the registry each time the card is built, so a change made
// outside the dialog shows up here.
void NxSDKSettingDialog::addStartCard(QWidget *page)
{
    QVBoxLayout *card = createSectionCard(page, QStringLiteral("start setting"));
    QWidget *cardFrame = card->parentWidget();

    QHBoxLayout *autoStartRow = addRow(card);
    KiteCheckButton *autoStart =
        createCheckButton(QStringLiteral("auto start launcher after start machine"), QStringLiteral("autostartCheckbox"), cardFrame);
    autoStart->setChecked(isAutoStartOn());
    connect(autoStart, &KiteCheckButton::clicked, this, &NxSDKSettingDialog::applyAutoStart);
    autoStartRow->addWidget(autoStart);
    autoStartRow->addWidget(createRecommendTag(cardFrame));
    autoStartRow->addStretch();

    QHBoxLayout *autoPopRow = addRow(card);
    KiteCheckButton *autoPop = createCheckButton(QStringLiteral("Auto pop launcher window after quit game"),
                                                 QStringLiteral("autoPopGameCheckBox"), cardFrame);
    autoPop->SetMaxWidth(450);
    // A missing value reads as 1, so the option is on until it is switched off. Any other non-zero
    // integer counts as on too.
    autoPop->setChecked(CommonSDKTools::uninstallRegistry().value(kAutoPopName, 1).toInt() != 0);
    connect(autoPop, &KiteCheckButton::clicked, this, &NxSDKSettingDialog::applyAutoPopAfterGameExit);
    autoPopRow->addWidget(autoPop);
    autoPopRow->addStretch();
}

void NxSDKSettingDialog::addCloseCard(QWidget *page)
{
    // Besides the layout, createSectionCard hands out the card's frame here, which becomes the
    // parent of both buttons.
    KiteFrame *cardFrame = nullptr;
    QVBoxLayout *card = createSectionCard(page, QStringLiteral("close setting"), &cardFrame);
    cardFrame->setObjectName(QStringLiteral("launcherSettingdlgCloseWidget"));

    QHBoxLayout *trayRow = addRow(card);
    m_minimizeToTrayBtn =
        createRadioButton(QStringLiteral("minimun to system tray"), QStringLiteral("m_quit2SysTray"), cardFrame);
    trayRow->addWidget(m_minimizeToTrayBtn);
    trayRow->addWidget(createRecommendTag(cardFrame));
    trayRow->addStretch();

    m_directCloseBtn = createRadioButton(QStringLiteral("quit to launcher"),
                                         QStringLiteral("launcherSettingdlgDirectCloseButton"), cardFrame);
    card->addWidget(m_directCloseBtn, 0, Qt::AlignLeft);

    // One stored flag decides both buttons, so exactly one starts checked. They are set before the
    // signals are connected; otherwise opening the page would already store the mode, report it
    // and clear the first-start flag.
    const bool directClose = NxSDKSetting::instance()->isDirectClose();
    m_directCloseBtn->setChecked(directClose);
    m_minimizeToTrayBtn->setChecked(!directClose);
    // The handlers hang on toggled because each button also has to react when the other one's
    // handler changes it, not just to the user's click.
    connect(m_minimizeToTrayBtn, &KiteIconTextButton::toggled, this, &NxSDKSettingDialog::onMinimizeToTrayToggled);
    connect(m_directCloseBtn, &KiteIconTextButton::toggled, this, &NxSDKSettingDialog::applyDirectClose);
}

void NxSDKSettingDialog::switchLanguage(int index)
{
    // The index may be -1 when nothing is selected, or too high if there are more names than
    // codes: with 3 codes, index 3 is turned away before at() could go out of range.
    if (index < 0 || index >= m_sysLangList.size()) {
        qDebug() << "over m_sysLangList size";
        return;
    }
    const QString code = m_sysLangList.at(index);
    if (code.isEmpty())
        return;
    KiteStyleManager::Instance()->SetCurrentLang(code);
    // The language is also left on the application object as a dynamic property, where code
    // without access to the dialog can read it.
    if (qApp)
        qApp->setProperty("widgetInspectorLanguage", code);
    TranslationManager *translations = TranslationManager::instance();
    // Read before setCurrentLanguage; afterwards the report would name the new language as both
    // the old and the new one.
    const QString before = translations->currentLanguageString();
    translations->setCurrentLanguage(code);
    reportSettingsEventBeforeResult(kCategory, QStringLiteral("language"), before, code);
    NxSDKSetting::instance()->setLanguage(code);
    // Comes last, when the style manager, the translations and the stored setting all hold the new
    // code.
    refreshMenuItems();
}

void NxSDKSettingDialog::applyAutoStart(bool checked)
{
    // The Run value (the quoted path) and its desktop entry (the program as is) go together;
    // failures stay silent, as the box shows the stored state the next time the dialog opens.
    if (checked)
        AutoStart::setValue(autoStartValueName(), {expectedAutoStartPath()});
    else
        AutoStart::remove(autoStartValueName());
    // The event tells the box's new state, not whether the registry write worked.
    reportSettingsEventResult(kCategory, QStringLiteral("auto_start"), onOff(checked));
}

void NxSDKSettingDialog::applyAutoPopAfterGameExit(bool checked)
{
    // Written as an integer because addStartCard reads it back with toInt.
    CommonSDKTools::uninstallRegistry().setValue(kAutoPopName, checked ? 1 : 0);
    reportSettingsEventResult(kCategory, QStringLiteral("exit_popup"), onOff(checked));
}

void NxSDKSettingDialog::onMinimizeToTrayToggled(bool checked)
{
    // The close mode is not stored here but by applyDirectClose, which this change sets off.
    // Choosing the tray unchecks the other button, applyDirectClose(false) stores the mode and
    // checks the tray button, which already is, and the exchange ends.
    m_directCloseBtn->setChecked(!checked);
    NxSDKSetting::instance()->setFirstStart(false);
}

void NxSDKSettingDialog::applyDirectClose(bool checked)
{
    NxSDKSetting *settings = NxSDKSetting::instance();
    settings->setDirectClose(checked);
    settings->setFirstStart(false);
    // With just two modes, the old value is simply the opposite of the new one: "1" stands for the
    // tray and "2" for closing directly, so checking direct close reports "1" before and "2"
    // after.
    reportSettingsEventBeforeResult(kCategory, QStringLiteral("close_launcher"),
                                    checked ? QStringLiteral("1") : QStringLiteral("2"),
                                    checked ? QStringLiteral("2") : QStringLiteral("1"));
    m_minimizeToTrayBtn->setChecked(!checked);
}

void NxSDKSettingDialog::applySettingComboStyle(KiteComboBox *box)
{
    if (!box)
        return;
    box->SetBackgroundColorParams(QStringLiteral("#1B1B1B"));
    box->SetBorderColorParams(QStringLiteral("#4C4C4C"));
    box->SetBorderWidth(1);
    box->SetBorderRadius(4);
    box->SetTextColorParams(QStringLiteral("#FFFFFF"));
    box->SetFontSize(12);
    box->SetFontWeight(400);
    box->SetPadding(QMargins(14, 0, 10, 0));
    box->SetDropDownPaddingRight(10);
    box->SetDownArrowImage(QStringLiteral(":/images/svgs/arrow_down.svg"));
    box->SetDownArrowImageOnPopup(QStringLiteral(":/images/svgs/arrow_downon.svg"));
    box->SetDownArrowSize(QSize(16, 16));
    box->SetPopupMaxHeight(160);
    box->SetPopupMarginTop(4);
    box->SetPopupBackgroundColorParams(QStringLiteral("#1B1B1B"));
    box->SetPopupBorderColorParams(QStringLiteral("#4C4C4C"));
    box->SetPopupBorderWidth(1);
    box->SetPopupBorderRadius(4);
    box->SetPopupPadding(QMargins(8, 6, 9, 6));
    box->SetPopupFontSize(12);
    box->SetPopupFontWeight(400);
    box->SetItemPadding(QMargins(8, 0, 20, 0));
    box->SetItemBorderRadius(4);
    box->SetItemTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    box->SetItemFontSize(12);
    box->SetItemFontWeight(400);
    box->SetItemFixedHeight(25);
    // In Qt's #AARRGGBB form this is white with alpha 0x59, 89 of 255 or about 35 percent. All
    // three states share it, so only the backgrounds below set the selected and hovered items
    // apart.
    box->SetItemTextColorParams(KiteComboBox::Normal, QStringLiteral("#59FFFFFF"));
    box->SetItemTextColorParams(KiteComboBox::Selected, QStringLiteral("#59FFFFFF"));
    box->SetItemTextColorParams(KiteComboBox::Hover, QStringLiteral("#59FFFFFF"));
    box->SetItemBackgroundColorParams(KiteComboBox::Selected, QStringLiteral("#242424"));
    box->SetItemBackgroundColorParams(KiteComboBox::Hover, QStringLiteral("#404040"));
}
