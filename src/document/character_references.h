#pragma once

#include <QString>
#include <QStringView>

// "&name;", "&#123;" or "&#x1F;": the characters it stands for, from the full
// HTML5 table of named references; the reference itself when it names nothing
// (which is also what Markdown asks for names HTML does not know).
QString decodeCharacterReference(QStringView reference);
