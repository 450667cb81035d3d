#pragma once

#include <QStringList>

class QTextBrowser;

// The links of a shown text browser as a player meets them.
namespace textbrowserlinks {

// The target of every link run, in the order of the text.
QStringList anchorsOf(const QTextBrowser &browser);
// Left-clicks the middle of the first run that links to href; false when there is none.
bool clickAnchor(QTextBrowser &browser, const QString &href);

} // namespace textbrowserlinks
