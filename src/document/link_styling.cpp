/*
 * Sorts link addresses into types and gives each type its colour, with a second colour function
 * that shifts the lightness when the page asks for raised contrast.
 */
#include "link_styling.h"

#include "color_scheme.h"
#include "document_file_names.h"

#include <QColor>
#include <QUrl>

LinkType identifyLinkType(const QString& address, const QString& homeSiteHostPrefix) {
    // The first test that matches decides, so an address accepted as a Markdown file name is never
    // judged by its host.
    if (address.startsWith(u'#'))
        return LinkType::anchor;
    if (isMarkdownFileName(address))
        return LinkType::markdown;
    // A local folder opens as a page of its documents.
    if (address.startsWith(u"file://") && address.endsWith(u'/'))
        return LinkType::markdown;
    // A bare word such as "notes" counts as a document; "notes.pdf" has a dot and goes on to the
    // later tests.
    if (!address.contains(u'/') && !address.contains(u'.') && !address.startsWith(u"http"))
        return LinkType::markdown;
    const bool hasScheme = address.contains(u"://");
    if (hasScheme) {
        const QUrl url(address);
        if (url.isValid() && url.host().startsWith(homeSiteHostPrefix))
            return LinkType::markdown;
    } else if (address.startsWith(u"www.") && address.contains(homeSiteHostPrefix)) {
        return LinkType::markdown;
    }
    return LinkType::external;
}

QRgb getLinkColor(LinkType type, bool hovered, bool anchorIsValid) {
    switch (type) {
    case LinkType::markdown:
        return hovered ? 0xFF1976D2 : 0xFF2196F3;
    case LinkType::external:
        return hovered ? 0xFFD32F2F : 0xFFF44336;
    case LinkType::anchor:
        if (anchorIsValid)
            return hovered ? 0xFF29B6F6 : 0xFF4FC3F7;
        return hovered ? 0xFF757575 : 0xFFBDBDBD;
    }
    return 0xFFF44336;
}

QRgb getLinkColor(LinkType type, bool hovered, bool anchorIsValid, const LinkContrast& contrast) {
    const QRgb color = getLinkColor(type, hovered, anchorIsValid);
    const QColor page = QColor::fromRgba(contrast.page);
    // A little over the ratio, so that rounding to 8-bit channels stays above it.
    const double wanted = LinkContrast::raisedRatio + 0.05;
    // Without raised contrast, or when the colour already reads well, it is returned untouched.
    if (!contrast.raised || ColorScheme::contrastRatio(QColor::fromRgba(color), page) >= wanted)
        return color;
    const QColor original = QColor::fromRgba(color);
    const qreal hue = ColorScheme::hueOf(original), chroma = ColorScheme::chromaOf(original);
    // Lightness from the colour's own towards black or white, whichever
    // stands further from the page: the nearest one that reads well enough.
    const bool darker = ColorScheme::lightnessOf(page) >= 50;
    // Halves the span between a lightness that reads and one that does not. On a white page, an
    // original at 60 is first tried at 30, which then replaces one of the two ends.
    qreal reads = darker ? 0 : 100, fails = ColorScheme::lightnessOf(original);
    for (int i = 0; i < 24; ++i) {
        const qreal middle = (reads + fails) / 2;
        (ColorScheme::contrastRatio(ColorScheme::tone(hue, chroma, middle), page) >= wanted ? reads : fails) = middle;
    }
    // `reads` only ever moved to values that met the ratio, so it is returned rather than the last
    // middle.
    return ColorScheme::tone(hue, chroma, reads).rgba();
}
