#pragma once

#include <QRgb>
#include <QString>

// The kind of a link, which decides only how it is drawn. The order is fixed:
// the index of a value is part of its meaning.
enum class LinkType { markdown, external, anchor };

// Links to hosts starting with `homeSiteHostPrefix` (see
// Preferences::homeSiteHostPrefix) count as Markdown links.
LinkType identifyLinkType(const QString& address, const QString& homeSiteHostPrefix);

// The colour a link is drawn in. `anchorIsValid` matters only for anchors.
QRgb getLinkColor(LinkType type, bool hovered, bool anchorIsValid);

// How far links stand out from the page they are drawn on. Raised, each
// colour keeps its hue and is made darker (on a light page) or lighter (on a
// dark one), just enough to read at `raisedRatio` against `page`; colours
// that already do are kept.
struct LinkContrast {
    static constexpr double raisedRatio = 4.5;
    bool raised = false;
    QRgb page = 0xFFFFFFFF;
    bool operator==(const LinkContrast&) const = default;
};

QRgb getLinkColor(LinkType type, bool hovered, bool anchorIsValid, const LinkContrast& contrast);
