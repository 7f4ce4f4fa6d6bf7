#include "anchor_index.h"

#include <QRegularExpression>

namespace {

// "\s" is the Unicode white space of the links' origin, while "\w" stays ASCII.
const QRegularExpression& whitespaceRuns() {
    static const QRegularExpression re(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& nonIdCharacters() {
    static const QRegularExpression re(QStringLiteral("[^A-Za-z0-9_\\-]"));
    return re;
}

// CR and LF both end a line, so "." never swallows the CR of a CRLF file.
// The text runs greedily to the end of its line and a custom id is split off
// afterwards: a lazy text followed by an optional "\s+{#id}" retries the
// blanks at every position, which is quadratic in a long run of them.
const QRegularExpression& headingLine() {
    static const QRegularExpression re(QStringLiteral("(*ANYCRLF)^(#{1,6})\\s+(.+)$"),
                                       QRegularExpression::MultilineOption |
                                           QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

bool isIdCharacter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
}

// Splits "text {#id}" (blanks before the brace, at least one character of
// text) into the text and the id; other text is all text.
void splitCustomId(QStringView line, QStringView* text, QStringView* id) {
    *text = line;
    *id = {};
    qsizetype i = line.size();
    if (i == 0 || line[i - 1] != u'}')
        return;
    qsizetype idEnd = --i;
    while (i > 0 && isIdCharacter(line[i - 1]))
        --i;
    if (i == idEnd || i < 2 || line[i - 1] != u'#' || line[i - 2] != u'{')
        return;
    const qsizetype idStart = i;
    qsizetype blanks = i - 2;
    while (blanks > 0 && line[blanks - 1].isSpace())
        --blanks;
    if (blanks == i - 2 || blanks == 0)
        return;
    *text = line.left(blanks);
    *id = line.mid(idStart, idEnd - idStart);
}

QString firstWord(const QString& text) {
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    return blank < 0 ? text : text.left(blank);
}

} // namespace

QString AnchorIndex::generateAnchorId(const QString& text) {
    QString id = text.toLower();
    id.replace(whitespaceRuns(), QStringLiteral("-"));
    id.remove(nonIdCharacters());
    return id;
}

const QList<QPair<QString, QString>>& AnchorIndex::shortAnchors() {
    static const QList<QPair<QString, QString>> table = {
        {QStringLiteral("p"), QStringLiteral("paragraphs")},
        {QStringLiteral("html"), QStringLiteral("inline html")},
        {QStringLiteral("autoescape"), QStringLiteral("automatic escaping")},
        {QStringLiteral("blockquote"), QStringLiteral("blockquotes")},
        {QStringLiteral("list"), QStringLiteral("lists")},
        {QStringLiteral("precode"), QStringLiteral("code blocks")},
        {QStringLiteral("hr"), QStringLiteral("horizontal rules")},
        {QStringLiteral("link"), QStringLiteral("links")},
        {QStringLiteral("em"), QStringLiteral("emphasis")},
        {QStringLiteral("img"), QStringLiteral("images")},
        {QStringLiteral("backslash"), QStringLiteral("backslash escapes")},
        {QStringLiteral("autolink"), QStringLiteral("automatic links")},
    };
    return table;
}

AnchorIndex AnchorIndex::extractHeadingPositions(const QString& content) {
    AnchorIndex index;
    int lineFeeds = 0;
    qsizetype counted = 0;
    auto matches = headingLine().globalMatch(content);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const qsizetype start = match.capturedStart(0);
        lineFeeds += int(QStringView(content).mid(counted, start - counted).count(QLatin1Char('\n')));
        counted = start;

        QStringView textView, customView;
        splitCustomId(match.capturedView(2), &textView, &customView);
        const QString text = textView.trimmed().toString();
        const QString custom = customView.toString();
        const AnchorTarget target{lineFeeds + 1, pixelsPerLine * (lineFeeds + 1)};

        index.m_targets.insert(generateAnchorId(text), target);
        if (!custom.isEmpty())
            index.m_targets.insert(custom, target);
        const QString first = firstWord(text).toLower();
        index.m_targets.insert(first, target);
        if (first.endsWith(QLatin1Char('s')))
            index.m_targets.insert(first.chopped(1), target);
    }
    index.addSpecialCaseMappings();
    return index;
}

void AnchorIndex::addSpecialCaseMappings() {
    for (const auto& [shortId, heading] : shortAnchors()) {
        const QString candidates[] = {heading, QString(heading).replace(QLatin1Char(' '), QLatin1Char('-')),
                                      firstWord(heading)};
        for (const QString& candidate : candidates) {
            const auto found = m_targets.constFind(candidate);
            if (found != m_targets.constEnd()) {
                m_targets.insert(shortId, *found);
                break;
            }
        }
    }
}

std::optional<AnchorTarget> AnchorIndex::target(const QString& anchorId) const {
    const auto found = m_targets.constFind(anchorId);
    if (found == m_targets.constEnd())
        return std::nullopt;
    return *found;
}
