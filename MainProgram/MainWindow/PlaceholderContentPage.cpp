/*
 * Answers the page's calls with fixed or empty behaviour: no download is reported, and language
 * changes, reloads and the exit clean-up leave the page untouched.
 */
#include "PlaceholderContentPage.h"

PlaceholderContentPage::PlaceholderContentPage(QWidget *parent) : ContentPageView(parent)
{
    setObjectName(QStringLiteral("PlaceholderContentPage"));
}

PlaceholderContentPage::~PlaceholderContentPage() = default;

bool PlaceholderContentPage::isDownLoading() const
{
    return false;
}

void PlaceholderContentPage::cleanupBeforeExit() {}

void PlaceholderContentPage::onLanguageChanged(const QString &lang)
{
    Q_UNUSED(lang);
}

void PlaceholderContentPage::reloadContent(const QString &lang)
{
    Q_UNUSED(lang);
}
