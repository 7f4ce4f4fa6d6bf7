#pragma once

#include "math_node.h"

#include <QHash>
#include <QString>
#include <utility>

// The command names the parser knows and what each stands for.
namespace math {

struct Symbol {
    QString glyph;
    Cls cls;
};

struct BigOpDef {
    QString glyph;
    bool limitsInDisplay;
    bool integral;
};

const QHash<QString, Symbol>& symbols();
// Classes of symbols typed directly as Unicode characters.
const QHash<QString, Cls>& symbolClasses();
const QHash<QString, QString>& greekLetters();
const QHash<QString, BigOpDef>& bigOperators();
// Operator names set upright; the flag says whether limits go below in display.
const QHash<QString, std::pair<QString, bool>>& namedOperators();
// Accents; the marks drawn as glyphs are spacing forms, the rest are drawn.
const QHash<QString, QString>& accents();
const QHash<QString, double>& spacingCommands();
// Delimiters accepted after \left, \right and \big.
bool delimiterGlyph(const QString& name, QString& glyph);
// What \not turns the following relation into.
const QHash<QString, QString>& negations();
bool isAsciiLetter(QChar c);
// Letters of the alphabets with their own Unicode block.
QString styledLetter(char c, Variant v);

} // namespace math
