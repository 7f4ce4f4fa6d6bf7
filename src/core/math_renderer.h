#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <optional>

// Typesets the common subset of TeX math (Greek letters and symbols, sub- and
// superscripts, \frac, \sqrt, sums and integrals with limits, \mathbf, \mathbb)
// into an image. Anything outside that subset gives no image: the caller shows
// the TeX source in a math style instead.
struct MathImage {
    QImage image;          // devicePixelRatio set; draw it at logicalSize
    QSizeF logicalSize;    // in logical pixels
    double baseline = 0;   // distance from the top of the image to the math baseline
};

std::optional<MathImage> renderMath(const QString& tex, bool displayMode, const QFont& font,
                                    const QColor& color, qreal devicePixelRatio = 2.0);
