/*
 * Takes both calls the home page makes on its bar and ignores them, so it never shows a button.
 */
#include "Content/placeholdersocialbar.h"

PlaceholderSocialBar::PlaceholderSocialBar(QWidget *parent) : SocialBarView(parent) {}

PlaceholderSocialBar::~PlaceholderSocialBar() = default;

void PlaceholderSocialBar::setCustomServiceEnabled(bool enabled)
{
    Q_UNUSED(enabled);
}

void PlaceholderSocialBar::setItemsForLanguage(const QString &lang)
{
    Q_UNUSED(lang);
}
