#pragma once

#include "Content/contentmodel.h"

#include "KiteFrame.h"

#include <QList>
#include <QString>

namespace kite_components {
class KiteIconTextButton;
class KiteStackedWidget;
} // namespace kite_components

// The home page's text panel: three lists of short entries (activities, notices, messages) one
// at a time behind three tabs. A row shows the entry's content, which opens its link, and its
// date on the right; a tab whose list is empty is hidden. Tab and row clicks are reported as
// "home" events.
class NxSDKSwitchTextWidget : public kite_components::KiteFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NxSDKSwitchTextWidget)

public:
    explicit NxSDKSwitchTextWidget(QWidget *parent = nullptr);
    ~NxSDKSwitchTextWidget() override;

    // Each appends one row per entry to its tab's page and shows the tab, then checks the first
    // tab on screen; an empty list only hides the tab.
    void addActivitiesTextInfo(const QList<DisplayTextInfo> &infos);
    void addNoticesTextInfo(const QList<DisplayTextInfo> &infos);
    void addMsgTextInfo(const QList<DisplayTextInfo> &infos);
    // Empties the three pages and hides the three tabs; the checked tab and page stay.
    void clearAllTextInfo();

public slots:
    void onActiviesBtnClicked();
    void onNoticesBtnClicked();
    void onMsgBtnClicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void addTextInfo(QWidget *target, const DisplayTextInfo &info, const QString &type);
    void addTextInfos(kite_components::KiteIconTextButton *tab, QWidget *page,
                      const QList<DisplayTextInfo> &infos, const QString &type);
    void initUi();
    void updateFontStyle();
    void clearTextPage(QWidget *page);
    void selectFirstVisibleTab();
    kite_components::KiteIconTextButton *makeTab(QWidget *parent, const QString &name,
                                                 const QString &labelKey);
    kite_components::KiteFrame *makePage(const QString &name);
    void resetTabTexts();
    void showPage(int index, const QString &category);

    kite_components::KiteStackedWidget *m_stackWidget = nullptr;
    kite_components::KiteFrame *m_activitiesWidget = nullptr;
    kite_components::KiteFrame *m_noticesWidget = nullptr;
    kite_components::KiteFrame *m_msgWidget = nullptr;
    kite_components::KiteIconTextButton *m_activitiesBtn = nullptr;
    kite_components::KiteIconTextButton *m_noticeBtn = nullptr;
    kite_components::KiteIconTextButton *m_msgBtn = nullptr;
};
