#include "layout_width.h"

#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>
#include <cmath>

int layoutWidthFor(const QTextEdit& view, qreal narrowestWidth) {
    return std::max(view.viewport()->width(), int(std::ceil(narrowestWidth)));
}

void fitLayoutWidth(QTextEdit& view, qreal narrowestWidth) {
    const int width = layoutWidthFor(view, narrowestWidth);
    const bool fixed = width > view.viewport()->width();
    // Each change lays the document out again. The width goes first: a fixed
    // width of none would lay the document out a character to a line.
    if (fixed && view.lineWrapColumnOrWidth() != width)
        view.setLineWrapColumnOrWidth(width);
    const QTextEdit::LineWrapMode mode = fixed ? QTextEdit::FixedPixelWidth : QTextEdit::WidgetWidth;
    if (view.lineWrapMode() != mode)
        view.setLineWrapMode(mode);
}

bool layoutWidthChanges(const QTextEdit& view, qreal narrowestWidth) {
    return layoutWidthFor(view, narrowestWidth) != qRound(view.document()->textWidth());
}

bool relaysOutToPlace(const QTextEdit& view, qreal narrowestWidth) {
    return view.verticalScrollBar()->value() > 0 && layoutWidthChanges(view, narrowestWidth);
}
