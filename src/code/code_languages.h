#pragma once

#include <QString>
#include <QStringView>

// The language a fenced code block names, in the form the highlighter looks up:
// the first word of the info string, lower-cased, with Pandoc-style braces and
// dots ("{.python}") taken off and our own aliases applied on top of those the
// grammars declare ("shell" means shell commands, as on the code hosts, not a
// session transcript). Empty when the block names no language, names plain
// text, or names something no language could be called (too long, odd characters).
QString codeLanguageName(QStringView infoLanguage);

// Whether a grammar compiled into the program has `name` (as codeLanguageName
// gives it) as its name or one of its aliases. Known without the script engine.
bool isHighlightLanguage(const QString& name);
