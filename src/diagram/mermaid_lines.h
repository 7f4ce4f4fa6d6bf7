#pragma once

#include <QString>
#include <QStringList>

// A line of Mermaid source without its "%%" comment and the blanks around it.
QString withoutComment(QString line);

// The lines after the first (which names the diagram's type), each without
// its comment; lines left empty are kept, so that indices stay lines.
QStringList mermaidBodyLines(const QString& source);
