#include "source_document.h"

#include "error_pages.h"

#include <QFontMetricsF>
#include <QTextOption>
#include <algorithm>
#include <cmath>

int SourceDocument::lineOfBlock(int blockNumber) const {
    const auto after = std::upper_bound(firstBlockOfLine.begin(), firstBlockOfLine.end(), blockNumber);
    return std::max(1, int(after - firstBlockOfLine.begin()));
}

int SourceDocument::blockOfLine(int line) const {
    if (firstBlockOfLine.empty())
        return 0;
    return firstBlockOfLine[size_t(std::clamp(line, 1, int(firstBlockOfLine.size())) - 1)];
}

SourceDocument buildSourceDocument(const QByteArray& utf8, const QFont& font, qreal tallestLayout) {
    const QString text = QString::fromUtf8(utf8);
    SourceDocument result;
    QString shown;
    shown.reserve(text.size() + text.size() / SourceDocument::pieceLength + 1);
    // Lines are counted as in a view 600 pixels wide, a narrow one.
    const QFontMetricsF metrics(font);
    const qreal charactersPerLine = std::max<qreal>(8, 600 / std::max<qreal>(1, metrics.averageCharWidth()));
    const qreal mostLines = tallestLayout / std::max<qreal>(1, metrics.lineSpacing());
    qreal lines = 0;
    qsizetype characters = 0;
    int blocks = 0;
    qsizetype lineStart = 0;
    while (true) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        const bool last = lineEnd < 0;
        if (last)
            lineEnd = text.size();
        QStringView line = QStringView(text).mid(lineStart, lineEnd - lineStart);
        if (line.endsWith(u'\r'))
            line.chop(1);
        lines += std::max<qreal>(1, std::ceil(qreal(line.size()) / charactersPerLine));
        if (lines > mostLines) {
            shown += u'\n' + cutShortNotice();
            break;
        }
        characters += line.size();
        result.firstBlockOfLine.push_back(blocks);
        for (qsizetype piece = 0; piece == 0 || piece < line.size(); piece += SourceDocument::pieceLength) {
            if (blocks > 0)
                shown += u'\n';
            shown += line.mid(piece, SourceDocument::pieceLength);
            ++blocks;
        }
        if (last)
            break;
        lineStart = lineEnd + 1;
    }
    // A line takes at least one line of the view, and its characters wrap in
    // proportion to the width left beside the margins. A source low enough
    // at a character to a line needs no width at all.
    const qreal sourceLines = qreal(result.firstBlockOfLine.size());
    const qreal reachableLines = reachableLayoutPixels / std::max<qreal>(1, metrics.lineSpacing());
    if (qreal(characters) + sourceLines > reachableLines) {
        constexpr qreal margins = 32;
        const qreal room = reachableLines - sourceLines;
        result.narrowestWidth = room > 0 ? margins + qreal(characters) * metrics.averageCharWidth() / room : 600;
    }
    // A paragraph separator in the text would start a block that no line has.
    shown.replace(QChar::ParagraphSeparator, QChar::LineSeparator);

    result.document = std::make_unique<QTextDocument>();
    result.document->setUndoRedoEnabled(false);
    result.document->setDefaultFont(font);
    QTextOption option = result.document->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    result.document->setDefaultTextOption(option);
    result.document->setPlainText(shown);
    return result;
}
