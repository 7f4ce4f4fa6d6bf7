#pragma once

#include "written_text_reader.h"

#include <QClipboard>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <map>

class QMimeData;
class QTextDocument;

// Copies a long selection to the clipboard in slices between events: the text
// view copies a selection whole into a document of its own, which for a long
// document takes the better part of a second, on every copy and, where
// selecting sets the primary selection, on every selection. Only its text
// goes, as written: formatting that long is of use to no one.
//
// The view hands the clipboard a placeholder, which holds nothing; once the
// clipboard has taken it (for a copy or as the primary selection), the text
// follows. Whatever else the clipboard takes meanwhile wins.
class SelectionCopy : public QObject {
    Q_OBJECT
public:
    // Selections up to this many characters the view copies itself, at once.
    static constexpr int atOnceCharacters = 256 * 1024;

    explicit SelectionCopy(QObject* parent = nullptr);

    // The placeholder for [from, to) of `document`; the caller hands it on.
    QMimeData* placeholder(const QTextDocument* document, int from, int to);
    // Drops the copies under way: the document is going.
    void cancel();

signals:
    // The text is on the clipboard, for `mode`.
    void copied(QClipboard::Mode mode);

private:
    struct Copy {
        QPointer<const QTextDocument> document;
        WrittenTextReader reader;
    };

    void clipboardChanged(QClipboard::Mode mode);
    void readSome();

    QPointer<QMimeData> m_placeholder;
    QPointer<const QTextDocument> m_document;
    int m_from = 0;
    int m_to = 0;
    std::map<QClipboard::Mode, Copy> m_copies;
    QTimer m_slice;
};
