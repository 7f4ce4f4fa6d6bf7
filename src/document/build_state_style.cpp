// The formats a build makes once, from the document style.
#include "build_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace markdown_build {

void BuildState::setUp() {
    lineStarts.reserve(inputSize / 32 + 1);
    lineStarts.push_back(0);
    for (const char* p = input; (p = static_cast<const char*>(std::memchr(p, '\n', input + inputSize - p)));) {
        ++p;
        lineStarts.push_back(MD_OFFSET(p - input));
    }

    bodySize = bodyPixels(style.bodyFont);
    if (style.textWidth > 0) {
        const QFontMetricsF metrics(style.bodyFont);
        charactersPerLine = std::max<qreal>(8, style.textWidth / metrics.averageCharWidth());
        lineSpacing = metrics.lineSpacing();
        mostLines = style.tallestLayout / lineSpacing;
    }
    const qreal gap = std::round(style.pixels(DocumentStyle::blockGap));
    // Qt adds a line distance to the font's own height: so much makes the
    // line height asked for, without growing a line that holds an image or a
    // formula by a proportion of its height.
    const auto lineHeight = [](QTextBlockFormat& format, const QFont& font, qreal height) {
        format.setLineHeight(std::max<qreal>(0, std::round(height - QFontMetricsF(font).height())),
                             QTextBlockFormat::LineDistanceHeight);
    };

    doc->setDefaultFont(style.bodyFont);
    indentWidth = std::round(style.pixels(DocumentStyle::listIndent));
    doc->setIndentWidth(indentWidth);
    doc->setDocumentMargin(4);
    QFont codeFont = style.monoFont;
    codeFont.setPixelSize(int(std::round(bodySize * DocumentStyle::codeScale)));
    QTextOption option = doc->defaultTextOption();
    option.setTextDirection(Qt::LeftToRight);
    // On paper everything wraps, long addresses and code lines anywhere. On
    // screen lines end only between words, so that a table's column is as
    // wide as its longest word; prose gets breaks in its long runs instead.
    option.setWrapMode(style.wrapsWideContent ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::WordWrap);
    option.setTabStopDistance(DocumentStyle::codeTabColumns * QFontMetricsF(codeFont).horizontalAdvance(u' '));
    doc->setDefaultTextOption(option);

    bodyCharFormat.setForeground(style.text);

    paragraphFormat.setBottomMargin(gap);
    lineHeight(paragraphFormat, style.bodyFont, bodySize * DocumentStyle::lineHeight);
    tightItemFormat = paragraphFormat;
    tightItemFormat.setBottomMargin(std::round(style.pixels(DocumentStyle::itemGap)));

    for (int level = 1; level <= 6; ++level) {
        QTextBlockFormat& block = headingFormats[level];
        const qreal size = std::round(bodySize * DocumentStyle::headingScale[level]);
        QFont font = style.bodyFont;
        font.setPixelSize(int(size));
        font.setWeight(QFont::DemiBold);
        block.setHeadingLevel(level);
        block.setTopMargin(std::round(style.pixels(DocumentStyle::headingTop)));
        // The first two levels have a rule below their text (views paint it).
        block.setBottomMargin(std::round(style.pixels(DocumentStyle::headingBottom) + headingRuleSpace(level)));
        lineHeight(block, font, size * DocumentStyle::headingLineHeight);
        QTextCharFormat& chars = headingCharFormats[level];
        setPixelSize(chars, int(size));
        chars.setFontWeight(QFont::DemiBold);
        chars.setForeground(level == 6 ? style.mutedText : style.text);
    }

    lineHeight(codeLineFormat, codeFont, codeFont.pixelSize() * DocumentStyle::codeLineHeight);
    codeLineFormat.setNonBreakableLines(false);
    codeLineCharFormat.setFontFamilies(QStringList{style.monoFont.family()});
    codeLineCharFormat.setFontFixedPitch(true);
    setPixelSize(codeLineCharFormat, codeFont.pixelSize());
    codeLineCharFormat.setForeground(style.text);

    htmlLineFormat = codeLineFormat;
    htmlLineFormat.setBottomMargin(0);

    // Around a code block: the gap below a block and the box's padding. Qt
    // collapses the margins of neighbouring blocks, so the box's own room is
    // counted on both sides.
    codeInset = codeBoxPadding(style.bodyFont);
    codeBoxTop = gap + codeInset;
    codeBoxBottom = gap + codeInset;

    // A thematic break is the top border of an empty one-cell table.
    ruleFormat.setBorder(0);
    ruleFormat.setBorderCollapse(true);
    ruleFormat.setCellPadding(0);
    ruleFormat.setCellSpacing(0);
    ruleFormat.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    ruleFormat.setTopMargin(std::round(style.pixels(DocumentStyle::ruleMargin)));
    ruleFormat.setBottomMargin(std::round(style.pixels(DocumentStyle::ruleMargin)));
    ruleCellFormat.setTopBorder(std::round(style.pixels(DocumentStyle::ruleThickness)));
    ruleCellFormat.setTopBorderBrush(style.rule);
    ruleCellFormat.setTopBorderStyle(QTextFrameFormat::BorderStyle_Solid);

    // Blocks left empty between frames take no room.
    spacerFormat.setLineHeight(0, QTextBlockFormat::FixedHeight);
    setPixelSize(spacerCharFormat, 1);

    markerMetrics.emplace(style.bodyFont);
    markerCharFormat = bodyCharFormat;

    lineHeight(cellFormat, style.bodyFont, bodySize * DocumentStyle::lineHeight);
    const qreal cellX = std::round(style.pixels(DocumentStyle::cellPaddingX));
    // Qt puts a line's extra height below its text: half of it moves above,
    // so that a line of text sits in the middle of its cell.
    const qreal cellY = style.pixels(DocumentStyle::cellPaddingY);
    const qreal cellShift = std::round(cellFormat.lineHeight() / 2);
    tableFormat.setBorder(1);
    tableFormat.setBorderBrush(style.rule);
    tableFormat.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    tableFormat.setBorderCollapse(true);
    tableFormat.setCellSpacing(0);
    tableFormat.setCellPadding(0);
    tableFormat.setTopMargin(0);
    tableFormat.setBottomMargin(gap);
    for (QTextTableCellFormat* cell : {&bodyCellFormat, &headerCellFormat, &stripeCellFormat}) {
        cell->setLeftPadding(cellX);
        cell->setRightPadding(cellX);
        cell->setTopPadding(std::round(cellY) + cellShift);
        cell->setBottomPadding(std::max<qreal>(0, std::round(cellY) - cellShift));
        cell->setVerticalAlignment(QTextCharFormat::AlignMiddle);
    }
    stripeCellFormat.setBackground(style.codeBackground);

    displayMathFormat = paragraphFormat;
    displayMathFormat.setAlignment(Qt::AlignHCenter);
    displayMathFormat.setTopMargin(std::round(bodySize * 0.4));
    displayMathFormat.setBottomMargin(std::round(bodySize * 0.6));
}

qreal BuildState::headingRuleSpace(int level) const {
    if (level < 1 || level > 2)
        return 0;
    return DocumentStyle::headingRuleOffset(std::round(bodySize * DocumentStyle::headingScale[level])) +
           style.headingRuleThickness();
}

} // namespace markdown_build
