#pragma once

#include <QString>
#include <QTextEdit>
#include <optional>

class QTextDocument;

// Where a reader is in a document view, kept in terms that survive building the
// document again: after a reload whose text just above that place is unchanged
// (the same block is looked for near where it was), or after a zoom, the same
// line comes back to the top of the view; when that text changed, the nearest
// heading above the place is looked for again and the view lands the same
// distance below it; failing both, the same offset.
class ReadingPlace {
public:
    // The place at the top of the view's viewport.
    static ReadingPlace capture(const QTextEdit* view);
    // The same, to come back to in the same document (laid out at another
    // width): without the heading above it, which only a document built
    // again needs and which takes a walk back to the document's start.
    static ReadingPlace captureInPlace(const QTextEdit* view);

    // The block the place is measured from in a document: the same block,
    // the nearest one after the same text; else the heading above it.
    // Not found, the place is its offset.
    struct Landmark {
        bool found = false;
        bool heading = false;
        int position = 0; // of the block
    };
    Landmark landmarkIn(const QTextDocument& document) const;

    // The vertical scroll offset for the same place in the view's current
    // document, laid out at its current width. Lays the document out down to
    // the landmark, which must be the document's.
    int offsetFrom(const QTextEdit* view, const Landmark& landmark) const;
    int offsetIn(const QTextEdit* view) const { return offsetFrom(view, landmarkIn(*view->document())); }

    int offset() const { return m_offset; }
    // The start of the block at the top of the view.
    int blockPosition() const { return m_blockPosition; }

private:
    static ReadingPlace capture(const QTextEdit* view, bool withHeading);

    struct Heading {
        QString text;
        int level = 0;
        int occurrence = 0;  // among headings of the same level and text, counted from 0
        double distance = 0; // from the heading's top to the top of the view
    };

    int m_offset = 0;
    QString m_text;          // the written text just before the end of the block at the top
    int m_blockPosition = 0; // the block at the top of the view
    int m_blockEnd = 0;
    double m_intoBlock = 0; // from the block's top to the view's top, in pixels
    double m_blockHeight = 0;
    double m_fraction = -1; // the same as a share of the block's height, when inside it
    std::optional<Heading> m_heading;
};
