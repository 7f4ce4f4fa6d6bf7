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
