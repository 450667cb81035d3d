/*
 * Cuts a notice into text runs in a single pass over its links. Text between links and each link
 * go through the same helper, which strips the tags, picks up a colour and appends the run, so the
 * runs keep the order of the text.
 */
#include "AgreementHtml.h"

#include <QRegularExpression>

namespace kite_components {

namespace {

const QRegularExpression &linkPattern()
{
    // The lazy match ends at the nearest closing tag, so two links stay apart. The href must come
    // first and be in double quotes.
    static const QRegularExpression re(QStringLiteral("<a\\s+href=\"([^\"]*)\"[^>]*>(.*?)</a>"),
                                       QRegularExpression::DotMatchesEverythingOption);
    return re;
}

const QRegularExpression &tagPattern()
{
    static const QRegularExpression re(QStringLiteral("<[^>]*>"));
    return re;
}

const QRegularExpression &colorPattern()
{
    static const QRegularExpression re(
        QStringLiteral("color\\s*:\\s*(#[0-9A-Fa-f]{3,8}|[A-Za-z]+)"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

void appendRun(QList<KiteTextSegment> &runs, const QString &raw, const QString &href)
{
    QString visible = raw;
    visible.remove(tagPattern());
    // A piece made only of tags gives no run.
    if (visible.isEmpty())
        return;
    KiteTextSegment run;
    run.text_ = visible;
    run.href_ = href;
    // Searched in the raw piece, because the style is gone once the tags are removed.
    const QRegularExpressionMatch colour = colorPattern().match(raw);
    if (colour.hasMatch()) {
        const QColor c = QColor::fromString(colour.captured(1));
        if (c.isValid())
            run.color_ = c;
    }
    runs << run;
}

} // namespace

QList<KiteTextSegment> ParseAgreementHtml(const QString &html)
{
    QList<KiteTextSegment> runs;
    qsizetype position = 0;
    QRegularExpressionMatchIterator it = linkPattern().globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (position < match.capturedStart())
            appendRun(runs, html.mid(position, match.capturedStart() - position), QString());
        appendRun(runs, match.captured(0), match.captured(1));
        position = match.capturedEnd();
    }
    // Text after the last link, or the whole notice if it has none.
    if (position < html.size())
        appendRun(runs, html.mid(position), QString());
    return runs;
}

} // namespace kite_components
