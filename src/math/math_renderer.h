#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <optional>

// Typesets everyday TeX math (symbols, scripts, fractions, radicals, big
// operators with limits, stretchy delimiters, accents, matrices, cases,
// aligned and gathered lines, boxes, colours, labelled arrows...) into an
// image. Anything outside that subset, malformed, nested too deeply or larger
// than its pixel budget gives no image: the caller shows the TeX source in a
// math style instead. Pure and thread-safe: callable from any thread.
struct MathPicture {
    QImage image;        // devicePixelRatio set; draw it at logicalSize
    QSizeF logicalSize;  // in logical pixels
    double baseline = 0; // distance from the top of the image to the math baseline
};

struct MathImage : MathPicture {
    // The equation's \tag label, when the options ask for it apart.
    std::optional<MathPicture> tag;
};

struct MathOptions {
    qreal devicePixelRatio = 2.0;
    // Device pixels the image may have, padding included.
    qint64 pixelBudget = 8'000'000;
    // When set, the image is padded so that its baseline lies this far below
    // its middle: text that centres images on a line then puts the formula's
    // baseline on the text's.
    std::optional<qreal> baselineBelowMiddle;
    // A display equation's \tag label comes as a picture of its own, for
    // the caller to set at the right edge of the line, as equation numbers
    // go. Otherwise it follows the formula in the same picture.
    bool tagApart = false;
};

std::optional<MathImage> renderMath(const QString& tex, bool displayMode, const QFont& font, const QColor& color,
                                    const MathOptions& options);

inline std::optional<MathImage> renderMath(const QString& tex, bool displayMode, const QFont& font, const QColor& color,
                                           qreal devicePixelRatio = 2.0) {
    MathOptions options;
    options.devicePixelRatio = devicePixelRatio;
    return renderMath(tex, displayMode, font, color, options);
}
