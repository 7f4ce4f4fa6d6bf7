/*
 * Scans Markdown text for "#" headings and records a line and an estimated pixel position under
 * several ids for each. Headings come first and the fixed short ids after them, because those
 * point at entries that must already exist. When two headings give the same id, the later one
 * wins. Lookups through target then use the finished table.
 */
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
const QRegularExpression& headingLine() {
    // The heading text is matched lazily so that a trailing custom id splits off: "## Setup
    // {#install}" gives "Setup" and "install", and both lead to the heading.
    static const QRegularExpression re(
        QStringLiteral("(*ANYCRLF)^(#{1,6})\\s+(.+?)(?:\\s+\\{#([a-zA-Z0-9_-]+)\\})?$"),
        QRegularExpression::MultilineOption | QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

QString firstWord(const QString& text) {
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    return blank < 0 ? text : text.left(blank);
}

} // namespace

// White space turns into hyphens before the other characters go; the other way round the words
// would run together. "C & D" becomes "c-&-d" and then "c--d". Letters outside ASCII are dropped.
QString AnchorIndex::generateAnchorId(const QString& text) {
    QString id = text.toLower();
    id.replace(whitespaceRuns(), QStringLiteral("-"));
    id.remove(nonIdCharacters());
    return id;
}

// Pairs a short id with the lower-cased heading it stands for; addSpecialCaseMappings tries that
// heading in several spellings.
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
        // Counts only the text since the previous heading, so the whole scan passes over the
        // content once.
        lineFeeds += int(QStringView(content).mid(counted, start - counted).count(QLatin1Char('\n')));
        counted = start;

        const QString text = match.captured(2).trimmed();
        const QString custom = match.captured(3);
        const AnchorTarget target{lineFeeds + 1, pixelsPerLine * (lineFeeds + 1)};

        index.m_targets.insert(generateAnchorId(text), target);
        if (!custom.isEmpty())
            index.m_targets.insert(custom, target);
        // Lets a link name just the opening word; "Lists of things" is found as "lists" and,
        // through the next step, as "list".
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
        // The first spelling found wins, so "precode" goes to a heading "Code Blocks" (as
        // "code-blocks") before one that merely begins with "Code". An existing entry under the
        // short id is replaced.
        for (const QString& candidate : candidates) {
            const auto found = m_targets.constFind(candidate);
            if (found != m_targets.constEnd()) {
                m_targets.insert(shortId, *found);
                break;
            }
        }
    }
}

// Matches the id exactly, case included; callers must pass it in the stored form.
std::optional<AnchorTarget> AnchorIndex::target(const QString& anchorId) const {
    const auto found = m_targets.constFind(anchorId);
    if (found == m_targets.constEnd())
        return std::nullopt;
    return *found;
}
