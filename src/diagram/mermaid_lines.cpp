/*
 * Turns Mermaid source into trimmed lines free of comments, one stripping the text for the other,
 * which drops the first line.
 */
#include "mermaid_lines.h"

QString withoutComment(QString line) {
    if (const qsizetype comment = line.indexOf(QStringLiteral("%%")); comment >= 0)
        line.truncate(comment);
    return line.trimmed();
}

QStringList mermaidBodyLines(const QString& source) {
    QStringList lines = source.split(u'\n');
    if (!lines.isEmpty())
        lines.removeFirst();
    for (QString& line : lines)
        line = withoutComment(std::move(line));
    return lines;
}
