#pragma once

#include "Content/socialbarview.h"

class MainWindowCallLog;

// A social-media bar that records the calls made of it as "social.<call>(...)".
class RecordingSocialBar : public SocialBarView
{
    Q_OBJECT

public:
    RecordingSocialBar(MainWindowCallLog &log, QWidget *parent);

    void setCustomServiceEnabled(bool enabled) override;
    void setItemsForLanguage(const QString &lang) override;

private:
    MainWindowCallLog &m_log;
};
