#include "source_document.h"

#include "font_coverage.h"

#include <QFontMetricsF>
#include <QTextCursor>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <optional>

int SourceDocument::lineAt(int position) const {
    const auto after = std::upper_bound(lineStarts.begin(), lineStarts.end(), position);
    return std::max(1, int(after - lineStarts.begin()));
}

int SourceDocument::positionOfLine(int line) const {
    if (lineStarts.empty())
        return 0;
    return lineStarts[size_t(std::clamp(line, 1, int(lineStarts.size())) - 1)];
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
    qsizetype blockLength = -1; // none yet
    int linesInBlock = 0;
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
        const bool joins = blockLength >= 0 && linesInBlock < SourceDocument::blockLines &&
                           blockLength + 1 + line.size() <= SourceDocument::pieceLength;
        if (joins) {
            shown += QChar::LineSeparator;
            result.lineStarts.push_back(int(shown.size()));
            shown += line;
            blockLength += 1 + line.size();
            ++linesInBlock;
        } else {
            if (blockLength >= 0)
                shown += u'\n';
            result.lineStarts.push_back(int(shown.size()));
            qsizetype piece = 0;
            for (; piece + SourceDocument::pieceLength < line.size(); piece += SourceDocument::pieceLength) {
                shown += line.mid(piece, SourceDocument::pieceLength);
                shown += u'\n';
            }
            shown += line.mid(piece);
            blockLength = line.size() - piece;
            linesInBlock = 1;
        }
        if (last)
            break;
        lineStart = lineEnd + 1;
    }
    // A line takes at least one line of the view, and its characters wrap in
    // proportion to the width left beside the margins. A source low enough
    // at a character to a line needs no width at all.
    const qreal sourceLines = qreal(result.lineStarts.size());
    const qreal reachableLines = reachableLayoutPixels / std::max<qreal>(1, metrics.lineSpacing());
    if (qreal(characters) + sourceLines > reachableLines) {
        constexpr qreal margins = 32;
        const qreal room = reachableLines - sourceLines;
        result.narrowestWidth = room > 0 ? margins + qreal(characters) * metrics.averageCharWidth() / room : 600;
    }
    // A paragraph separator in the text would start a block of its own.
    shown.replace(QChar::ParagraphSeparator, QChar::LineSeparator);

    result.document = std::make_unique<QTextDocument>();
    result.document->setUndoRedoEnabled(false);
    result.document->setDefaultFont(font);
    QTextOption option = result.document->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    result.document->setDefaultTextOption(option);
    result.document->setPlainText(shown);
    // Positions in the document are those in `shown`.
    QTextCursor cursor(result.document.get());
    std::optional<QTextCharFormat> unshown; // made for the first such run, the same for all
    font_coverage::forEachRun(shown, false, [&](qsizetype from, qsizetype length, bool shownByAFont) {
        if (shownByAFont)
            return;
        if (!unshown)
            unshown = font_coverage::withoutFontSearch({}, *result.document);
        cursor.setPosition(int(from));
        cursor.setPosition(int(from + length), QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(*unshown);
    });
    return result;
}
