/*
 * Takes footnote definitions out of Markdown in one pass over its lines. The pass tracks whether
 * it is inside fenced code, where nothing is a definition; outside it, a definition line opens a
 * note that swallows the lines belonging to it. Swallowed lines are emptied, never removed, so
 * line numbers hold.
 */
#include "footnotes.h"

#include <QStringList>

namespace {

int indentOf(const QString& line) {
    int width = 0;
    for (const QChar c : line) {
        // A tab runs to the next multiple of 4: one blank and a tab give 1 + 3 = 4.
        if (c == u' ')
            ++width;
        else if (c == u'\t')
            width += 4 - width % 4;
        else
            break;
    }
    return width;
}

// "```" or "~~~" (three or more) after at most three blanks: the fence text.
QString fenceOf(const QString& line) {
    const QString trimmed = line.trimmed();
    if (indentOf(line) > 3 || trimmed.size() < 3)
        return {};
    const QChar c = trimmed.front();
    if (c != u'`' && c != u'~')
        return {};
    qsizetype n = 0;
    while (n < trimmed.size() && trimmed.at(n) == c)
        ++n;
    return n >= 3 ? trimmed.left(n) : QString();
}

// "[^label]: rest": the label and where the rest starts, or an empty label.
QString definitionLabel(const QString& line, qsizetype* restStart) {
    if (indentOf(line) > 3)
        return {};
    const qsizetype open = line.indexOf(QStringLiteral("[^"));
    if (open < 0 || !line.left(open).trimmed().isEmpty())
        return {};
    // For "[^1]: x" `open` is 0 and `close` is 3, so the label is "1" and the rest starts at 5.
    // "[^]:" is refused for its empty label.
    const qsizetype close = line.indexOf(QStringLiteral("]:"), open + 2);
    if (close <= open + 2 || close - open > 200)
        return {};
    const QString label = line.mid(open + 2, close - open - 2);
    // Also refuses "[^a] see [^b]:", where the first bracket closes before the colon.
    for (const QChar c : label) {
        if (c.isSpace() || c == u']' || c == u'[')
            return {};
    }
    *restStart = close + 2;
    return label;
}

// Takes off one level of indentation only, so that nested blocks keep theirs: six blanks leave
// two.
QString dedented(const QString& line) {
    int removed = 0;
    qsizetype i = 0;
    while (i < line.size() && removed < 4 && (line.at(i) == u' ' || line.at(i) == u'\t')) {
        removed += line.at(i) == u'\t' ? 4 : 1;
        ++i;
    }
    return line.mid(i);
}

} // namespace

Footnotes extractFootnotes(const QString& markdown) {
    Footnotes result;
    if (!markdown.contains(QStringLiteral("[^")))
        return {markdown, {}};
    QStringList lines = markdown.split(u'\n');
    QString fence;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (!fence.isEmpty()) {
            const QString closing = fenceOf(line);
            // Closed only by the same mark, at least as long, with nothing after it. A fence left
            // open runs to the end of the text.
            if (!closing.isEmpty() && closing.front() == fence.front() && closing.size() >= fence.size() &&
                line.trimmed() == closing)
                fence.clear();
            continue;
        }
        fence = fenceOf(line);
        if (!fence.isEmpty())
            continue;
        qsizetype rest = 0;
        const QString label = definitionLabel(line, &rest);
        if (label.isEmpty())
            continue;
        // Taken before the line is cleared, since `line` refers to that same element.
        QStringList note{line.mid(rest).trimmed()};
        lines[i].clear();
        qsizetype j = i + 1;
        bool afterBlank = false;
        while (j < lines.size()) {
            const QString& next = lines.at(j);
            qsizetype ignored = 0;
            if (next.trimmed().isEmpty()) {
                afterBlank = true;
                ++j;
                continue;
            }
            if (!definitionLabel(next, &ignored).isEmpty())
                break;
            // After a blank line only text indented by 4 continues the note; directly below, any
            // line does but a fence or a heading.
            if (afterBlank ? indentOf(next) < 4 : !fenceOf(next).isEmpty() || next.trimmed().startsWith(u'#'))
                break;
            // Blank lines join the note only once a later line proves to belong to it, so trailing
            // ones stay out.
            for (qsizetype k = i + 1; k < j; ++k) {
                note << QString();
                lines[k].clear();
            }
            note << dedented(next);
            lines[j].clear();
            i = j;
            afterBlank = false;
            ++j;
        }
        // Labels ignore case and the first definition wins; the lines of a duplicate are blanked
        // all the same.
        const QString key = label.toLower();
        if (!result.notes.contains(key))
            result.notes.insert(key, note.join(u'\n'));
    }
    result.text = lines.join(u'\n');
    return result;
}
