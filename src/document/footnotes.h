#pragma once

#include <QHash>
#include <QString>

// Footnotes as GitHub writes them: "[^label]" in the text, and a definition
// "[^label]: text" at the start of a line, continued by the lines after it
// and by indented blocks. Markdown has no footnotes of its own, so the
// definitions are taken out before parsing and the builder shows them at the
// end.
struct Footnotes {
    // The text with every definition's lines left blank, so that the other
    // lines keep their numbers. Fenced code is left as it is.
    QString text;
    // Lower-cased label to the note's Markdown.
    QHash<QString, QString> notes;
};

Footnotes extractFootnotes(const QString& markdown);
