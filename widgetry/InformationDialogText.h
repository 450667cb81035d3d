#pragma once

#include "widgetry_global.h"

#include <QList>
#include <QPointer>
#include <QString>

namespace kite_components {

class KiteTextBrowser;

// The body text every information dialog has, whatever its base: a text browser filled from
// translation keys, with coloured runs and links, and kept at the height its text needs. The
// dialog makes the browser and lays it out.
class WIDGETRY_EXPORT InformationDialogText
{
    Q_DISABLE_COPY_MOVE(InformationDialogText)

public:
    void InsertInformationText(const QString &key, const QString &color);
    void InsertInformationAnchor(const QString &key, const QString &href, const QString &color,
                                 bool underline);
    int CalcTextLayout();
    QPointer<KiteTextBrowser> GetTextBrowser() const { return m_textBrowser; }

protected:
    // heightWithoutBrowser is what CalcTextLayout gives while there is no browser.
    explicit InformationDialogText(int heightWithoutBrowser);
    ~InformationDialogText();

    // Replaces the whole text with key's, in white.
    void ReplaceInformationText(const QString &key, const QList<QString> &arguments);
    void FixTextHeight();

    QPointer<KiteTextBrowser> m_textBrowser;

private:
    int m_heightWithoutBrowser;
};

} // namespace kite_components
