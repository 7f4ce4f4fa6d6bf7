#pragma once

#include <QtGlobal>

class QTextEdit;

// The width a view lays its document out at: its own, but never narrower
// than the document can take (MarkdownDocument::narrowestWidth), as Qt's
// layout never ends on a document taller than it can count. A narrower view
// scrolls sideways.
int layoutWidthFor(const QTextEdit& view, qreal narrowestWidth);

// Lays the view's document out at layoutWidthFor, when that changes. Before
// a resize is passed on, so that Qt never lays it out narrower.
void fitLayoutWidth(QTextEdit& view, qreal narrowestWidth);

// Whether fitting the view (after a resize, say) lays its document out again.
bool layoutWidthChanges(const QTextEdit& view, qreal narrowestWidth);

// The same, while the view is scrolled down. Qt then lays it out at once from its start
// down to the place on show: deep in a long document, for seconds.
bool relaysOutToPlace(const QTextEdit& view, qreal narrowestWidth);
