/*
 * Finds the links of a text browser by walking its document block by block, and clicks one with a
 * mouse event on the viewport. Both functions use the same walk, whose callback returns false to
 * end it early.
 */
#include "TextBrowserLinks.h"

#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextFragment>

namespace textbrowserlinks {

namespace {

// The fragments that carry a link, with their first position and length.
template <typename Visit>
void forEachLinkRun(const QTextBrowser &browser, Visit visit)
{
    for (QTextBlock block = browser.document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.charFormat().isAnchor()) {
                if (!visit(fragment))
                    return;
            }
        }
    }
}

} // namespace

QStringList anchorsOf(const QTextBrowser &browser)
{
    QStringList hrefs;
    forEachLinkRun(browser, [&hrefs](const QTextFragment &fragment) {
        hrefs << fragment.charFormat().anchorHref();
        return true;
    });
    return hrefs;
}

bool clickAnchor(QTextBrowser &browser, const QString &href)
{
    int position = -1;
    forEachLinkRun(browser, [&](const QTextFragment &fragment) {
        if (fragment.charFormat().anchorHref() != href)
            return true;
        // The middle keeps the click off the edges of the run: one at position 10 with length 5
        // gives 12.
        position = fragment.position() + fragment.length() / 2;
        return false;
    });
    if (position < 0)
        return false;
    QTextCursor cursor(browser.document());
    cursor.setPosition(position);
    // cursorRect, anchorAt and the click share viewport coordinates. The anchorAt check refuses
    // the click when another target, or none, lies under the point.
    const QPoint at = browser.cursorRect(cursor).center();
    if (browser.anchorAt(at) != href)
        return false;
    QTest::mouseClick(browser.viewport(), Qt::LeftButton, {}, at);
    return true;
}

} // namespace textbrowserlinks
