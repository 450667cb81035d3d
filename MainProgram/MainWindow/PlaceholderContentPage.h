#pragma once

#include "ContentPageView.h"

// The home content page until the real one is built: an empty, transparent page without a
// game panel, so nothing downloads and no game starts.
class PlaceholderContentPage : public ContentPageView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlaceholderContentPage)

public:
    explicit PlaceholderContentPage(QWidget *parent = nullptr);
    ~PlaceholderContentPage() override;

    bool isDownLoading() const override;
    void cleanupBeforeExit() override;
    void onLanguageChanged(const QString &lang) override;
    void reloadContent(const QString &lang) override;
};
