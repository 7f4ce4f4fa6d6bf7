// The sections a document is cut into, and the estimate of its height that
// cuts it short when Qt's layout could not take it.
#include "build_state.h"

#include <algorithm>
#include <cmath>

namespace markdown_build {

void BuildState::dropBottomMargin(QTextFrame* frame) {
    QTextFrameFormat format = frame->frameFormat();
    format.setBottomMargin(0);
    frame->setFrameFormat(format);
}

void BuildState::enterSection(MD_BLOCKTYPE type, bool forced) {
    // Quotes and lists are indents and painted bars, not frames: a cut may
    // fall inside them. A table is one frame.
    if (table || !htmlTables.empty() || type == MD_BLOCK_DOC)
        return;
    // Qt's layout grows with the number of sections, its insertion with their
    // size: about twice the square root of the frame count balances both.
    const int sectionSize = std::clamp(int(std::sqrt(double(inputSize)) / 9), 48, 1024);
    const bool full = forced || sectionFrames >= 2 * sectionSize ||
                      (sectionFrames >= sectionSize && type == MD_BLOCK_H) || sectionIsLong();
    if (section && !full)
        return;
    closeText();
    // The bottom margin the next section's first block takes its gap from
    // (see keepGapAboveSection). A frame keeps its own; an empty block below
    // the last one, as after a code block, has it laid out above the cut.
    qreal margin = -1;
    qreal laidOut = 0;
    const bool afterFrame = lastFrameLeft && lastFrameLeft->lastPosition() + 1 == cursor.position();
    if (sectionCount > 0 && !afterFrame) {
        margin = (blockFresh ? cursor.block().previous() : cursor.block()).blockFormat().bottomMargin();
        laidOut = blockFresh ? margin : 0;
    }
    if (section)
        leaveFrame(section);
    openSection();
    marginAboveSection = margin;
    laidOutAboveSection = laidOut;
}

// Qt lays a section out on its own, without the bottom margin of its last
// block or the top margin of its first, and the block between two sections
// takes no margins either: the first block of a section that begins at a
// cut makes that block as tall as the gap it would have had below the block
// above the cut.
void BuildState::keepGapAboveSection(qreal topMargin) {
    if (!section || marginAboveSection < 0 || cursor.block().position() != section->firstPosition())
        return;
    const qreal gap = std::max(marginAboveSection, topMargin) - laidOutAboveSection;
    marginAboveSection = -1;
    if (gap <= 0)
        return;
    QTextCursor joint(doc);
    joint.setPosition(section->firstPosition() - 1);
    QTextBlockFormat format = spacerFormat;
    format.setLineHeight(gap, QTextBlockFormat::FixedHeight);
    joint.setBlockFormat(format);
}

// Qt lays a document out lazily only between the root frame's children,
// so a section is also the most it lays out in one go: long prose without
// frames is cut by its length. The first is shorter: showing a document
// lays it out at once.
//
// A section is also cut by its height. Without a page height Qt's layout
// counts the document in pages of 2^23 pixels, and a line that crosses the
// end of such a page sends it round its page-break loop for ever. It works
// out the page afresh where a frame begins or ends, and a place in the last
// 65,536 pixels of a page already counts as the next page there; so no
// stretch between two frame edges may be as tall as that, even in a view
// narrower than the one the document was built for.
bool BuildState::sectionIsLong() const {
    if (!section)
        return false;
    const int sectionCharacters = sectionCount <= 1 ? 4 * 1024 : 16 * 1024;
    return cursor.position() - section->firstPosition() >= sectionCharacters ||
           (lineSpacing > 0 && (estimatedLines() - sectionStartLines) * lineSpacing >= sectionHeight);
}

void BuildState::openSection() {
    noteSectionEnd();
    if (blockFresh)
        claimFreshBlock(spacerFormat, spacerCharFormat);
    QTextFrameFormat format;
    format.setBorder(0);
    format.setMargin(0);
    format.setPadding(0);
    section = cursor.insertFrame(format);
    ++sectionCount;
    marginAboveSection = -1;
    sectionFrames = 0;
    sectionStartLines = estimatedLines();
    sectionStartPosition = cursor.position();
    sectionStartFixedLines = fixedLines();
    blockFresh = true;
    lastFrameLeft = nullptr;
}

// Lines are counted from the characters at the text width, with a line's
// spacing for every block, half a line more for every line of code, two for
// a heading and the height an image asks for: a little more than the layout
// makes of them. Only between
// blocks outside tables, quotes, lists and details, where the document can
// simply end.
qreal BuildState::estimatedLines() const {
    if (charactersPerLine <= 0)
        return 0;
    return cursor.position() / charactersPerLine + fixedLines();
}

qreal BuildState::fixedLines() const {
    return doc->blockCount() * 2.0 + qreal(codeLines) * 1.5 + qreal(result.headings.size()) * 2.0 + imageLines;
}

// Only the characters' lines grow as the width shrinks: in proportion to
// the width left beside the margins of lists, quotes and code, which take a
// larger share of a narrow view. A stretch that would stay low enough at a
// character to a line needs no width at all.
qreal BuildState::narrowestWidth(qreal characters, qreal fixed, qreal tallest) const {
    if (charactersPerLine <= 0 || characters <= 0 || (characters + fixed) * lineSpacing <= tallest)
        return 0;
    constexpr qreal margins = 96;
    const qreal room = tallest / lineSpacing - fixed;
    if (room <= 0 || style.textWidth <= margins)
        return style.textWidth;
    // The estimate holds down to a few characters to a line, not below.
    const qreal fewCharacters = 8 * style.textWidth / charactersPerLine;
    return margins + std::max(fewCharacters, characters / charactersPerLine * (style.textWidth - margins) / room);
}

// A section stays below a quarter of what Qt's layout takes between two frame
// edges at the width it was built for; a view may be narrower, but not so
// narrow that it outgrows three quarters of it. A line of code between two
// sections counts with the one before.
void BuildState::noteSectionEnd() {
    if (sectionCount == 0)
        return;
    narrowestForSections =
        std::max(narrowestForSections, narrowestWidth(cursor.position() - sectionStartPosition,
                                                      fixedLines() - sectionStartFixedLines, sectionHeight * 3));
}

void BuildState::checkHeight() {
    if (charactersPerLine <= 0 || table || !htmlTables.empty() || !containers.empty() || !detailsStack.empty() ||
        inCode || inHtmlBlock)
        return;
    if (estimatedLines() > mostLines)
        tooTall = true;
}

void BuildState::endCutShort() {
    closeText();
    startBlock(paragraphFormat, bodyCharFormat, false);
    QTextCharFormat note = bodyCharFormat;
    note.setForeground(style.mutedText);
    note.setFontItalic(true);
    cursor.insertText(cutShortNotice(), note);
}

} // namespace markdown_build
