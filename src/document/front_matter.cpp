#include "front_matter.h"

#include <QStringList>

namespace {

QString cellText(QString text) {
    text = text.trimmed();
    if (text.size() >= 2 && (text.startsWith(u'"') || text.startsWith(u'\'')) && text.back() == text.front())
        text = text.mid(1, text.size() - 2);
    return text.replace(u'\\', QStringLiteral("\\\\")).replace(u'|', QStringLiteral("\\|"));
}

} // namespace

QString frontMatterAsTable(const QString& markdown) {
    if (!markdown.startsWith(u"---\n") && !markdown.startsWith(u"---\r\n"))
        return markdown;
    // Only the first lines are looked at: front matter is short.
    constexpr int maxLines = 400;
    int end = -1;
    qsizetype from = markdown.indexOf(u'\n') + 1;
    QStringList lines;
    for (int n = 0; n < maxLines && from > 0 && from < markdown.size(); ++n) {
        qsizetype next = markdown.indexOf(u'\n', from);
        const qsizetype stop = next < 0 ? markdown.size() : next;
        QString line = markdown.mid(from, stop - from);
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line == u"---" || line == u"...") {
            end = next < 0 ? int(markdown.size()) : int(next);
            break;
        }
        lines << line;
        from = next < 0 ? -1 : next + 1;
    }
    if (end < 0)
        return markdown;

    // Only a mapping is front matter: each line at the left edge is a key
    // and its value ("title: x"), every other line belongs to the key above
    // it or is a comment. Anything else ("---" twice, a setext heading
    // under a rule) is Markdown.
    QStringList keys;
    QStringList values;
    for (const QString& line : std::as_const(lines)) {
        if (line.trimmed().isEmpty() || line.startsWith(u'#'))
            continue;
        if (!line.front().isSpace() && !line.startsWith(u'-')) {
            const qsizetype colon = line.indexOf(u':');
            if (colon <= 0 || (colon + 1 < line.size() && !line.at(colon + 1).isSpace()))
                return markdown;
            keys << cellText(line.left(colon));
            values << cellText(line.mid(colon + 1));
        } else if (values.isEmpty()) {
            return markdown;
        } else {
            values.last() = (values.last() + u' ' + cellText(line)).trimmed();
        }
    }
    if (keys.isEmpty())
        return markdown;
    // Two fence lines and the lines between become the table and blank lines.
    const int lineCount = int(lines.size()) + 2;
    const QString table = QStringLiteral("| ") + keys.join(QStringLiteral(" | ")) + QStringLiteral(" |\n|") +
                          QStringLiteral("---|").repeated(keys.size()) + QStringLiteral("\n| ") +
                          values.join(QStringLiteral(" | ")) + QStringLiteral(" |");
    const int used = 3;
    return table + QString(lineCount - used, u'\n') + markdown.mid(end);
}
