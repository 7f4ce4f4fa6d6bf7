#pragma once

#include "markdown_document_builder.h"

#include <QList>
#include <QRectF>
#include <functional>
#include <vector>

class QPainter;
class QPalette;
class QTextDocument;

// The places of a document that the keyboard moves through with Tab: its
// links (footnote marks among them) and the summaries of its details, in
// document order. One of them may hold the focus; those inside closed
// details are passed over.
class LinkFocus {
public:
    struct Stop {
        int start = 0;
        int end = 0;
        int link = -1;    // index among the document's links, or
        int details = -1; // among its details
    };

    // The document shown now; no stop has the focus.
    void setDocument(const QTextDocument* document, const std::vector<LinkSpan>& links,
                     const std::vector<DetailsSpan>& details);

    bool isEmpty() const { return m_stops.empty(); }
    // The stop with the focus; null for none.
    const Stop* current() const;
    void clear() { m_current = -1; }

    // Gives the focus to the next stop (the previous one unless `forward`),
    // wrapping at the ends, among those for which `reachable` (if given)
    // holds of their start. With none focused the first one from
    // `fromPosition` on (the last one before it) is next. False when no stop shows.
    bool move(bool forward, int fromPosition, const std::function<bool(int position)>& reachable = {});

    // The focus mark: a 2-px line around `rect` (the text it marks, which it
    // leaves clear), in the palette's highlight where that stands out from
    // the page at 3:1 or more, else in the text colour.
    static constexpr qreal ringWidth = 2.0;
    static void paintRing(QPainter& painter, const QRectF& rect, const QPalette& palette);

private:
    bool shows(const Stop& stop) const;

    const QTextDocument* m_document = nullptr;
    std::vector<Stop> m_stops; // in document order
    int m_current = -1;
};
