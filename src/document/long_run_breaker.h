#pragma once

#include <QString>
#include <QStringView>
#include <QTextFormat>

#include <vector>

class QTextCharFormat;
class QTextCursor;
class QTextDocument;

// Gives long runs of text without a place to wrap (a base64 blob, minified
// code, a long log line) an invisible break (U+200B) after every few characters.
// Qt's line breaker looks for the end of a word before it breaks inside one,
// so without them every line of a word-less run costs the rest of the run and
// laying out a long run takes time quadratic in its length.
//
// The inserted breaks are marked by a character format property on the text
// that holds them; copying leaves them out (removeInsertedBreaks) and the find
// bar ignores every U+200B. Runs up to quietLength characters stay as written.
class LongRunBreaker {
public:
    static constexpr char16_t breakMark = 0x200B;
    static constexpr int markProperty = QTextFormat::UserProperty + 2;
    static constexpr int quietLength = 512;
    // Short enough that a wrapped line ends near the right edge, long enough
    // that the breaks cost little to shape.
    static constexpr int chunkLength = 16;

    // Inserts `text` at `cursor` in `format`, breaking a run that has grown past
    // quietLength. A run goes on across calls that insert next to each other.
    void insert(QTextCursor& cursor, QStringView text, const QTextCharFormat& format);

    // Whether any text in [from, to) holds inserted breaks.
    static bool touches(const QTextDocument& document, int from, int to);
    // Takes the inserted breaks out of a document (a copy of a selection).
    static void removeInsertedBreaks(QTextDocument& document);
    // The characters [from, to) of a document as written: without the
    // inserted breaks, lines and blocks ended by "\n". With `positions`, also
    // where each of them stands in the document, and `to` after the last.
    static QString writtenText(const QTextDocument& document, int from, int to, std::vector<int>* positions = nullptr);

private:
    int m_end = -1;
    int m_run = 0;
    int m_sinceBreak = 0;
};
