#pragma once

#include <QString>
#include <QStringView>
#include <QTextFormat>

#include <vector>

class QTextBlock;
class QTextCharFormat;
class QTextCursor;
class QTextDocument;

// Gives long runs of text without a place to wrap (a base64 blob, minified
// code, a long log line) an invisible break (U+200B) after every few characters.
// Qt's line breaker looks for the end of a word before it breaks inside one,
// so without them every line of a word-less run costs the rest of the run and
// laying out a long run takes time quadratic in its length.
//
// Code lines that keep their columns need no breaks, but a line too long to
// paint at once is folded: it goes on in the next line (a line separator)
// after every foldLength characters.
//
// The inserted breaks and folds are marked by a character format property on
// the text that holds them; copying leaves them out (removeInsertedBreaks),
// and the find bar ignores every U+200B and reads folds as one (foldsOf).
class LongRunBreaker {
public:
    static constexpr char16_t breakMark = 0x200B;
    static constexpr int markProperty = QTextFormat::UserProperty + 2;
    static constexpr int quietLength = 512;
    // Short enough that a wrapped line ends near the right edge, long enough
    // that the breaks cost little to shape.
    static constexpr int chunkLength = 16;
    // Longer than a word, shorter than what a narrow column holds.
    static constexpr int wordLength = 32;
    // Qt paints a line whole, however little of it shows: about a
    // millisecond for a thousand characters.
    static constexpr int foldLength = 1024;

    // How the text is laid out decides how long a run may grow.
    enum class Lines {
        // Lines end where the text may break and nowhere else (prose on
        // screen): runs break from wordLength on, so that a long address
        // still ends its lines near the right edge.
        endAtWords,
        // Lines end anywhere where they must (all text on paper), or the
        // column widens to keep words whole (table cells on screen): runs
        // break past quietLength only.
        endAnywhere,
        // Code lines that do not wrap: never broken, folded past foldLength.
        keepColumns,
    };

    // Inserts `text` at `cursor` in `format`, breaking a run that has grown
    // too long for `lines`. A run goes on across calls that insert next to
    // each other.
    void insert(QTextCursor& cursor, QStringView text, const QTextCharFormat& format, Lines lines = Lines::endAnywhere);

    // Where `block` holds folds: the positions of the line separators
    // inserted to fold its long lines, in order.
    static std::vector<int> foldsOf(const QTextBlock& block);

    // Whether any text in [from, to) holds inserted breaks or folds.
    static bool touches(const QTextDocument& document, int from, int to);
    // Takes the inserted breaks and folds out of a document (a copy of a selection).
    static void removeInsertedBreaks(QTextDocument& document);
    // The characters [from, to) of a document as written: without the
    // inserted breaks and folds, lines and blocks ended by "\n". With `positions`, also
    // where each of them stands in the document, and `to` after the last.
    static QString writtenText(const QTextDocument& document, int from, int to, std::vector<int>* positions = nullptr);

private:
    // Inserts `text` with `marks` (its positions to insert `mark` before) in
    // `format`, the text around the marks marked.
    void insertMarked(QTextCursor& cursor, QStringView text, const std::vector<qsizetype>& marks, QChar mark,
                      const QTextCharFormat& format);
    // Inserts text that holds no block or frame break, as the cursor would.
    void insertPlain(QTextCursor& cursor, QStringView text, const QTextCharFormat& format);
    void insertFolded(QTextCursor& cursor, QStringView text, const QTextCharFormat& format);

    // The formats last inserted with, and their places in the document's
    // collection of formats.
    struct KnownFormat {
        QTextCharFormat format;
        int index = -1;
    };
    KnownFormat m_known[4];
    int m_nextKnown = 0;
    const QTextDocument* m_knownIn = nullptr;
    int m_end = -1;
    int m_run = 0;
    int m_sinceBreak = 0;
    int m_lineLength = 0; // of the code line being folded
};
