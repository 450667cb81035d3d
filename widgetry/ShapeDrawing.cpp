/*
 * Offers two separate services: rounded rectangles whose corners may differ, and shortening a text
 * document to a number of visible lines. DrawRoundedRect leaves equal corners to the painter and
 * fills a path from GetRoundedRectPath otherwise. MultiLineTextElide edits the document it is
 * given: it cuts everything after the last allowed line, appends three dots and then drops
 * characters ahead of them while they wrap, so the removed text is gone from that document.
 */
#include "KiteDrawing.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace kite_components {

namespace {

// Negative radii make no sense as arcs; radii beyond half the shorter side would overlap.
int clampRadius(int radius, double half)
{
    if (radius < 0)
        return 0;
    // The cast drops the fraction, so a half side of 7.5 limits the radius to 7.
    return radius > half ? int(half) : radius;
}

// Counts lines as laid out, wrapped ones included, so the text width must be set beforehand. An
// empty document counts as one line.
int visualLineCount(QTextDocument *document)
{
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::Start);
    int lines = 1;
    while (cursor.movePosition(QTextCursor::Down))
        ++lines;
    return lines;
}

bool canMoveDown(const QTextCursor &cursor)
{
    // Works on a copy so that the caller's cursor stays where it is.
    QTextCursor probe(cursor);
    return probe.movePosition(QTextCursor::Down);
}

void deleteBeforeDots(QTextCursor &cursor, QTextDocument *document)
{
    // characterCount() includes the final paragraph separator. For "abcd..." it is 8, so the dots
    // start at 4 and the character deleted is the d. At 0 just the dots are left and nothing is
    // removed.
    const int dotsAt = document->characterCount() - 1 - 3;
    if (dotsAt <= 0)
        return;
    cursor.setPosition(dotsAt);
    cursor.deletePreviousChar();
}

} // namespace

QPainterPath GetRoundedRectPath(const QRectF &rect, const BorderRadiusParams &radius)
{
    const double half = std::min(rect.width(), rect.height()) / 2.0;
    const int tl = clampRadius(radius.top_left_, half);
    const int tr = clampRadius(radius.top_right_, half);
    const int br = clampRadius(radius.bottom_right_, half);
    const int bl = clampRadius(radius.bottom_left_, half);
    const double l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();

    QPainterPath path;
    // Goes clockwise from the left edge just below the top-left corner. A radius of 0 gives an
    // empty arc rectangle that adds nothing, leaving a sharp corner.
    path.moveTo(l, t + tl);
    path.arcTo(QRectF(l, t, 2 * tl, 2 * tl), 180, -90);
    path.lineTo(r - tr, t);
    path.arcTo(QRectF(r - 2 * tr, t, 2 * tr, 2 * tr), 90, -90);
    path.lineTo(r, b - br);
    path.arcTo(QRectF(r - 2 * br, b - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(l + bl, b);
    path.arcTo(QRectF(l, b - 2 * bl, 2 * bl, 2 * bl), -90, -90);
    path.closeSubpath();
    return path;
}

void DrawRoundedRect(QPainter *painter, const QRectF &rect, const BorderRadiusParams &radius)
{
    if (!painter)
        return;
    if (radius.top_left_ == radius.top_right_ && radius.top_left_ == radius.bottom_right_
        && radius.top_left_ == radius.bottom_left_) {
        const double r = std::max(0, radius.top_left_);
        painter->drawRoundedRect(rect, r, r, Qt::AbsoluteSize);
        return;
    }
    painter->drawPath(GetRoundedRectPath(rect, radius));
}

void MultiLineTextElide(QTextDocument *document, int width, int maxLines, bool extraCut)
{
    if (!document || maxLines <= 0)
        return;
    document->setTextWidth(width);
    document->documentLayout(); // makes sure the text is laid out before lines are counted
    if (visualLineCount(document) <= maxLines)
        return;

    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::Start);
    // Starting on the first line, maxLines - 1 steps lead to the last line to keep: two steps for
    // a limit of three.
    cursor.movePosition(QTextCursor::Down, QTextCursor::MoveAnchor, maxLines - 1);
    cursor.movePosition(QTextCursor::EndOfLine);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.insertText(QStringLiteral("..."));

    // The dots may have wrapped onto a further line: give up characters until they fit.
    cursor.setPosition(std::max(0, document->characterCount() - 1 - 4));
    // The cursor sits just ahead of the dots, so being able to move down means that they have
    // wrapped. The second condition ends the loop when nothing but the dots remains.
    while (canMoveDown(cursor) && document->characterCount() - 1 > 3) {
        deleteBeforeDots(cursor, document);
        if (cursor.position() <= 0)
            break;
    }
    if (!extraCut)
        return;
    QTextCursor up(cursor);
    int lines = 1;
    while (up.movePosition(QTextCursor::Up))
        ++lines;
    if (lines == maxLines + 1)
        deleteBeforeDots(cursor, document);
}

} // namespace kite_components
