#pragma once

#include <QColor>
#include <QString>
#include <QStringView>
#include <optional>

// A callout written as a quote whose first line is "[!NOTE]", "[!TIP]",
// "[!IMPORTANT]", "[!WARNING]" or "[!CAUTION]" (any case).
struct AlertKind {
    QString title;    // with its icon, as shown: "ℹ Note"
    QColor color;     // on light paper
    QColor darkColor; // on dark paper
};

// The alert `firstLine` (a quote's first line of text, alone) announces.
std::optional<AlertKind> alertForMarker(QStringView firstLine);
