/*
 * Builds a fixed-width panel with three tabs over a stack of three scrollable lists. The
 * constructor creates the whole widget tree once and sets the fonts, which are set again whenever
 * the language changes. Entries come in through the three add methods, which share one path: fill
 * the page, show its tab, then select the first tab on screen. Adding appends, so replacing a
 * list's content takes clearAllTextInfo() first. The order activities, notices, messages is shared
 * state in effect: the tabs, the stack's pages and the indexes 0, 1 and 2 used when switching have
 * to agree.
 */
#include "CommonWidget/switchwidget.h"

#include "CommonWidget/externallink.h"
#include "Report/HomeEventReports.h"
#include "resources/launcherimages.h"

#include "KiteArrowTip.h"
#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteLineFrame.h"
#include "KiteScrollArea.h"
#include "KiteStackedWidget.h"
#include "KiteStyleManager.h"

#include <QButtonGroup>
#include <QDebug>
#include <QHBoxLayout>
#include <QImage>
#include <QVBoxLayout>

using kite_components::BorderRadiusParams;
using kite_components::KiteArrowTip;
using kite_components::KiteButton;
using kite_components::KiteFrame;
using kite_components::KiteIconTextButton;
using kite_components::KiteLabel;
using kite_components::KiteLineFrame;
using kite_components::KiteScrollArea;
using kite_components::KiteStackedWidget;
using kite_components::KiteStyleManager;

namespace {

const char kTag[] = "[NxSDKSwitchTextWidget]";
// A list row's width, and the strip beside it that the scroll bar floats over.
constexpr int kRowWidth = 408;
constexpr int kBarMargin = 12;

// Texts given to the tabs when they are made and again by resetTabTexts(). The categories sent
// with reports are separate strings ("activity", "notice", "info"), so changing one set does not
// change the other.
const QString kActivitiesKey = QStringLiteral("activities");
const QString kNoticeKey = QStringLiteral("notice");
const QString kMessageKey = QStringLiteral("message");

// All four states with one check state.
KiteButton::StateMap allStates(Qt::CheckState check)
{
    return {{KiteButton::Normal, check}, {KiteButton::Hover, check},
            {KiteButton::Pressed, check}, {KiteButton::Disabled, check}};
}

} // namespace

NxSDKSwitchTextWidget::NxSDKSwitchTextWidget(QWidget *parent) : KiteFrame(parent)
{
    setFixedWidth(456);
    setObjectName(QStringLiteral("NxSDKSwitchTextWidget"));
    // Passing this as the context object ends the connection together with the panel, so the
    // lambda cannot run on a destroyed widget.
    connect(KiteStyleManager::Instance(), &KiteStyleManager::sigLanguageChanged, this,
            [this](const QString &) { updateFontStyle(); });
    initUi();
    // Has to follow initUi(), because it dereferences the three tab pointers that initUi() fills.
    updateFontStyle();
}

NxSDKSwitchTextWidget::~NxSDKSwitchTextWidget() = default;

void NxSDKSwitchTextWidget::initUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 4, 16);
    layout->setSpacing(0);

    // The exclusive group unchecks the other tabs when one is checked, which is why
    // selectFirstVisibleTab() only has to check its choice.
    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    auto *tabBar = new KiteFrame(this);
    tabBar->setObjectName(QStringLiteral("NxSDKSwitchTextWidget_btnWidget"));
    auto *tabLayout = new QHBoxLayout(tabBar);
    tabLayout->setContentsMargins(0, 0, 0, 0);
    tabLayout->setSpacing(0);
    m_activitiesBtn = makeTab(tabBar, QStringLiteral("NxSDKSwitchTextWidget_m_activitiesBtn"), kActivitiesKey);
    m_noticeBtn = makeTab(tabBar, QStringLiteral("NxSDKSwitchTextWidget_m_noticeBtn"), kNoticeKey);
    m_msgBtn = makeTab(tabBar, QStringLiteral("NxSDKSwitchTextWidget_m_msgBtn"), kMessageKey);
    m_activitiesBtn->setChecked(true);
    for (KiteIconTextButton *tab : {m_activitiesBtn, m_noticeBtn, m_msgBtn}) {
        tabLayout->addWidget(tab);
        group->addButton(tab);
    }
    tabLayout->addStretch();
    // Connected to clicked, which a call to setChecked() does not emit. The selection made by
    // selectFirstVisibleTab() is therefore not reported as a user's click.
    connect(m_activitiesBtn, &QAbstractButton::clicked, this, &NxSDKSwitchTextWidget::onActiviesBtnClicked);
    connect(m_noticeBtn, &QAbstractButton::clicked, this, &NxSDKSwitchTextWidget::onNoticesBtnClicked);
    connect(m_msgBtn, &QAbstractButton::clicked, this, &NxSDKSwitchTextWidget::onMsgBtnClicked);
    layout->addWidget(tabBar);

    auto *line = new KiteLineFrame(this);
    line->setFrameStyle(QFrame::HLine);
    line->SetLineShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->SetColorParams(QStringLiteral("#474748"));
    layout->addWidget(line);
    layout->addSpacing(14);

    m_stackWidget = new KiteStackedWidget(this);
    m_stackWidget->setObjectName(QStringLiteral("NxSDKSwitchTextWidget_m_stackWidget"));
    // The height stays at 48 px however many rows a page holds; longer lists scroll inside their
    // area, which makePage() gives the same height.
    m_stackWidget->setFixedHeight(48);
    m_stackWidget->SetBackgroundColorParams(QStringLiteral("transparent"));
    m_stackWidget->setAutoFillBackground(false);
    // The order of these three calls fixes the stack indexes: 0 activities, 1 notices, 2 messages.
    // The stack has to exist already, since makePage() adds to it.
    m_activitiesWidget = makePage(QStringLiteral("m_activitiesWidget"));
    m_noticesWidget = makePage(QStringLiteral("m_noticesWidget"));
    m_msgWidget = makePage(QStringLiteral("m_msgWidget"));
    layout->addWidget(m_stackWidget);
    layout->addStretch();
}

KiteIconTextButton *NxSDKSwitchTextWidget::makeTab(QWidget *parent, const QString &name,
                                                   const QString &labelKey)
{
    // The background images below are loaded from resource paths right away, so the registration
    // has to come first.
    LauncherImages::ensureRegistered();
    auto *tab = new KiteIconTextButton(parent);
    tab->setObjectName(name);
    tab->setCheckable(true);
    tab->SetText(labelKey);
    tab->SetBorderRadius(BorderRadiusParams{0, 0, 0, 0});
    tab->SetBaseFont(16, QFont::Bold);
    // Colour and background depend on the check state alone: allStates() spreads each value over
    // normal, hover, pressed and disabled, so hovering a tab does not change its look.
    tab->SetTextColorParams(allStates(Qt::Checked), QStringLiteral("#FFFADA"));
    tab->SetTextColorParams(allStates(Qt::Unchecked), QStringLiteral("#919191"));
    tab->SetBackgroundImg(allStates(Qt::Checked),
                          QImage(QStringLiteral(":/images/imgs/contents/notice_btn_sel_bk.png")));
    tab->SetBackgroundImg(allStates(Qt::Unchecked),
                          QImage(QStringLiteral(":/images/imgs/contents/notice_btn_bk.png")));
    tab->SetLayoutMargins(QMargins(28, 4, 28, 4));
    return tab;
}

// One list page inside a transparent scroll area of the stack, at the next index.
KiteFrame *NxSDKSwitchTextWidget::makePage(const QString &name)
{
    auto *page = new KiteFrame;
    page->setObjectName(name);
    page->ClearBackground();
    page->setAutoFillBackground(false);
    auto *area = new KiteScrollArea(m_stackWidget);
    area->setWidgetResizable(true);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // 408 + 12 = 420 px: the row width plus the right margin set on the page below. This fits into
    // the 438 px that the panel's side margins leave (456 - 14 - 4).
    area->setFixedSize(kRowWidth + kBarMargin, 48);
    area->SetChromeBackgroundColorParams(QStringLiteral("transparent"));
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    auto *pageLayout = new QVBoxLayout(page);
    // The scroll area's bar floats over the page's right edge (10 px with its margins); the
    // rows stop short of it so a long list's bar never covers the dates.
    pageLayout->setContentsMargins(0, 0, kBarMargin, 0);
    pageLayout->setSpacing(8);
    // The page was created without a parent; the scroll area takes ownership of it here. Its
    // layout is installed beforehand, as a scroll area expects of its widget.
    area->setWidget(page);
    m_stackWidget->addWidget(area);
    return page;
}

// Picks the font family for the current language in two fallback steps: no language counts as
// zh_CN, and a language without a family gets Roboto if it is en_US, otherwise Source Han Sans CN.
// The style sheet is set on the panel and so reaches its descendants too, including rows added
// later.
void NxSDKSwitchTextWidget::updateFontStyle()
{
    QString lang = KiteStyleManager::Instance()->currentLang();
    if (lang.isEmpty())
        lang = QStringLiteral("zh_CN");
    QString family = KiteStyleManager::Instance()->fontFamilyForLang(lang, QFont::Normal);
    if (family.isEmpty())
        family = lang == QLatin1String("en_US") ? QStringLiteral("Roboto") : QStringLiteral("Source Han Sans CN");
    setStyleSheet(QStringLiteral("QWidget{font-family:'%1';background:transparent;}").arg(family));
    for (KiteIconTextButton *tab : {m_activitiesBtn, m_noticeBtn, m_msgBtn})
        tab->SetBaseFont(16, QFont::Bold);
}

void NxSDKSwitchTextWidget::addActivitiesTextInfo(const QList<DisplayTextInfo> &infos)
{
    addTextInfos(m_activitiesBtn, m_activitiesWidget, infos, QStringLiteral("activity"));
}

void NxSDKSwitchTextWidget::addNoticesTextInfo(const QList<DisplayTextInfo> &infos)
{
    addTextInfos(m_noticeBtn, m_noticesWidget, infos, QStringLiteral("notice"));
}

void NxSDKSwitchTextWidget::addMsgTextInfo(const QList<DisplayTextInfo> &infos)
{
    addTextInfos(m_msgBtn, m_msgWidget, infos, QStringLiteral("info"));
}

void NxSDKSwitchTextWidget::addTextInfos(KiteIconTextButton *tab, QWidget *page,
                                         const QList<DisplayTextInfo> &infos, const QString &type)
{
    if (infos.isEmpty()) {
        tab->hide();
        return;
    }
    tab->show();
    for (const DisplayTextInfo &info : infos)
        addTextInfo(page, info, type);
    auto *layout = qobject_cast<QVBoxLayout *>(page->layout());
    if (!layout) {
        qDebug() << kTag << "layout is null";
        return;
    }
    // Takes up the spare height, so that a short list stays at the top of its page instead of
    // spreading over it.
    layout->addStretch();
    selectFirstVisibleTab();
}

void NxSDKSwitchTextWidget::addTextInfo(QWidget *target, const DisplayTextInfo &info, const QString &type)
{
    if (!target) {
        qDebug() << kTag << "target widget is null";
        return;
    }
    auto *layout = qobject_cast<QVBoxLayout *>(target->layout());
    if (!layout) {
        qDebug() << kTag << "layout is null";
        return;
    }
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(24);

    auto *button = new KiteIconTextButton(target);
    button->SetMaxWidth(364);
    button->SetLayoutMargins(QMargins(0, 0, 0, 0));
    button->SetBaseFont(14, QFont::Normal);
    // An entry without a link is disabled below; giving Disabled the same white as Normal keeps
    // its text as readable as the others. Only rows with a link turn to the highlight colour under
    // the cursor.
    button->SetTextColorParams({{KiteButton::Normal, Qt::Unchecked}, {KiteButton::Disabled, Qt::Unchecked}},
                               QStringLiteral("#FFFFFF"));
    button->SetTextColorParams({{KiteButton::Hover, Qt::Unchecked}, {KiteButton::Pressed, Qt::Unchecked}},
                               QStringLiteral("#FFB61A"));
    button->SetText(info.content);
    button->SetFixAlignLeft(true);

    KiteArrowTip::UiParams tip;
    tip.text_ = info.content;
    tip.max_width_ = 364;
    tip.max_lines_ = 0;
    tip.alignment_ = 1;
    tip.direction_ = KiteArrowTip::Bottom;
    tip.target_widget_ = button;
    tip.spacing_ = 4;
    button->SetTooltip(tip);
    if (info.link.isEmpty())
        button->setEnabled(false);
    // The link and type are captured by value because info refers to an element of the caller's
    // list, which may be gone by the time of the click.
    connect(button, &QAbstractButton::clicked, this, [link = info.link, type] {
        if (link.isEmpty()) {
            qDebug() << kTag << "linkUrl is empty";
            return;
        }
        reportHomeEventWithUrl(QStringLiteral("home_click"), type, link);
        // The links come from server templates: only web pages leave the launcher.
        openExternalLink(link);
    });

    auto *date = new KiteLabel(target);
    // Text and font are set before the size hint is read, as the button's final width limit
    // depends on it. With 24 px spacing, a date 60 px wide leaves the button 408 - 24 - 60 = 324
    // px; the limit of 364 applies up to a date width of 20 px.
    date->SetText(info.date);
    date->SetBaseFont(12, QFont::Normal);
    date->SetTextColorParams(QStringLiteral("#E5FFFFFF"));
    // A long text (in a long-text language) would widen the row past its page, pushing the
    // date under the scroll bar: the text gives way to the date instead.
    button->SetMaxWidth(qMin(364, kRowWidth - row->spacing() - date->sizeHint().width()));
    row->addWidget(button);
    row->addStretch();
    row->addWidget(date, 0, Qt::AlignRight);
    layout->addLayout(row);
}

void NxSDKSwitchTextWidget::clearAllTextInfo()
{
    clearTextPage(m_activitiesWidget);
    clearTextPage(m_noticesWidget);
    clearTextPage(m_msgWidget);
    for (KiteIconTextButton *tab : {m_activitiesBtn, m_noticeBtn, m_msgBtn})
        tab->hide();
}

void NxSDKSwitchTextWidget::clearTextPage(QWidget *page)
{
    if (!page)
        return;
    if (QLayout *layout = page->layout()) {
        // takeAt() hands the item over, so it is deleted here. A row is a nested layout whose
        // widget() is null: deleting it frees the layout but leaves its button and date label
        // alive.
        while (QLayoutItem *item = layout->takeAt(0)) {
            if (QWidget *widget = item->widget())
                widget->deleteLater();
            delete item;
        }
    }
    // Those buttons and labels are children of the page, not of the row layout, and are collected
    // here. deleteLater() lets a handler of one of these widgets finish first; they are already
    // out of the layout, so new rows can be added at once.
    const QList<QWidget *> children = page->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children)
        child->deleteLater();
    resetTabTexts();
}

void NxSDKSwitchTextWidget::resetTabTexts()
{
    m_activitiesBtn->SetText(kActivitiesKey);
    m_noticeBtn->SetText(kNoticeKey);
    m_msgBtn->SetText(kMessageKey);
}

// Walks the tabs in stack order. With activities hidden and notices shown, it picks index 1. While
// the panel itself is not on screen no tab counts as visible, and the checked tab and page stay as
// they are.
void NxSDKSwitchTextWidget::selectFirstVisibleTab()
{
    const QList<KiteIconTextButton *> tabs{m_activitiesBtn, m_noticeBtn, m_msgBtn};
    for (int index = 0; index < tabs.size(); ++index) {
        // Visible on screen: the tab and every ancestor shown.
        if (tabs.at(index)->isVisible()) {
            tabs.at(index)->setChecked(true);
            m_stackWidget->setCurrentIndex(index);
            return;
        }
    }
}

void NxSDKSwitchTextWidget::onActiviesBtnClicked()
{
    showPage(0, QStringLiteral("activity"));
}

void NxSDKSwitchTextWidget::onNoticesBtnClicked()
{
    showPage(1, QStringLiteral("notice"));
}

void NxSDKSwitchTextWidget::onMsgBtnClicked()
{
    showPage(2, QStringLiteral("info"));
}

// Switches the page only; the clicked tab has already been checked by the button group. The index
// has to match the order of the makePage() calls.
void NxSDKSwitchTextWidget::showPage(int index, const QString &category)
{
    if (!m_stackWidget)
        return;
    m_stackWidget->setCurrentIndex(index);
    reportHomeEvent(category, QStringLiteral("explore"));
}

// Calls QWidget's handler directly and so passes over KiteFrame's.
void NxSDKSwitchTextWidget::paintEvent(QPaintEvent *event)
{
    // The panel paints no background, border or mask of its own.
    QWidget::paintEvent(event);
}
