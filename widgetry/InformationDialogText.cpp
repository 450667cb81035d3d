/*
 * Forwards edits of a dialog's body text to its text browser and then fixes the browser's height
 * to what the new text needs. The edits all end in FixTextHeight, so text and height stay in step.
 * While there is no browser, or once it has been destroyed, edits do nothing and the layout height
 * is the constructor's value.
 */
#include "InformationDialogText.h"

#include "KiteTextBrowser.h"

namespace kite_components {

InformationDialogText::InformationDialogText(int heightWithoutBrowser)
    : m_heightWithoutBrowser(heightWithoutBrowser)
{
}

InformationDialogText::~InformationDialogText() = default;

void InformationDialogText::ReplaceInformationText(const QString &key,
                                                   const QList<QString> &arguments)
{
    if (!m_textBrowser)
        return;
    m_textBrowser->SetText(key, arguments);
    m_textBrowser->SetTextColor(QStringLiteral("#ffffff"));
    FixTextHeight();
}

void InformationDialogText::InsertInformationText(const QString &key, const QString &color)
{
    if (!m_textBrowser)
        return;
    m_textBrowser->InsertText(key, color, {});
    FixTextHeight();
}

void InformationDialogText::InsertInformationAnchor(const QString &key, const QString &href,
                                                    const QString &color, bool underline)
{
    if (!m_textBrowser)
        return;
    m_textBrowser->InsertAnchor(key, href, color, underline, {});
    FixTextHeight();
}

int InformationDialogText::CalcTextLayout()
{
    return m_textBrowser ? m_textBrowser->CalcTextLayout() : m_heightWithoutBrowser;
}

// Must run after the text has changed, because the height is measured from the current content.
void InformationDialogText::FixTextHeight()
{
    const int height = CalcTextLayout();
    if (m_textBrowser)
        m_textBrowser->setFixedHeight(height);
}

} // namespace kite_components
