#pragma once

#include <QList>
#include <Qt>

class QPoint;
class QRectF;
class QPointF;
class QTextDocument;
class QTextEdit;

// A point of a text view's viewport in the coordinates of its document
// (scrolled by the view's scroll bars, and sideways with the box under it),
// and the document position there; -1 where `accuracy` finds none.
QPointF documentPoint(const QTextEdit& view, const QPoint& viewportPosition);
int documentPositionAt(const QTextEdit& view, const QPoint& viewportPosition,
                       Qt::HitTestAccuracy accuracy = Qt::ExactHit);

// The start of the line at height `y` of a document (in a gap, of the first
// line below it), looked for among the blocks laid out so far; and the same
// for the line `below` pixels under the top of a view. Qt's own hit test
// walks a frame's blocks from its start, and while a long document is still
// being laid out it can answer with a place far below.
int linePositionAtHeight(const QTextDocument& document, double y);
int topLinePosition(const QTextEdit& view, double below = 0);

// The rectangles, in document coordinates, that the characters [start, end)
// take line by line; with `onlyLaidOut`, only in blocks laid out already
// (otherwise asking lays them out).
QList<QRectF> textLineRects(const QTextDocument& document, int start, int end, bool onlyLaidOut = false);
