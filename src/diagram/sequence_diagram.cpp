#include "sequence_diagram.h"

DiagramResult renderSequenceDiagram(const QString& source, const DiagramStyle& style, const DiagramLimits& limits) {
    Q_UNUSED(source);
    Q_UNUSED(style);
    Q_UNUSED(limits);
    return {std::nullopt, QStringLiteral("unknown type 'sequenceDiagram'")};
}
