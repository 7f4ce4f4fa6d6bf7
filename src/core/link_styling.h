#pragma once

#include <QRgb>
#include <QString>

// The kind of a link, which decides only how it is drawn. The order is fixed:
// the index of a value is part of its meaning.
enum class LinkType { markdown, external, anchor };

// The first label of the home site's host followed by a dot. Links to hosts
// starting with it count as Markdown links. Read from the "homeSiteHostPrefix"
// setting when present, "quorlin." otherwise.
QString homeSiteHostPrefix();

LinkType identifyLinkType(const QString& address, const QString& homeSiteHostPrefix);

// The colour a link is drawn in. `anchorIsValid` matters only for anchors.
QRgb getLinkColor(LinkType type, bool hovered, bool anchorIsValid);
