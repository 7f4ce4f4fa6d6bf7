/*
 * Translates viewport points into document coordinates and asks the document's layout which text
 * position lies there.
 */
#include "document_position.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextEdit>

QPointF documentPoint(const QTextEdit& view, const QPoint& viewportPosition) {
    // Scrolled down by 300 and not sideways, viewport point (10, 20) becomes (10, 320).
    return viewportPosition + QPointF(view.horizontalScrollBar()->value(), view.verticalScrollBar()->value());
}

int documentPositionAt(const QTextEdit& view, const QPoint& viewportPosition, Qt::HitTestAccuracy accuracy) {
    return view.document()->documentLayout()->hitTest(documentPoint(view, viewportPosition), accuracy);
}
